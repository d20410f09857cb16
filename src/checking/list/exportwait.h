#pragma once
// Saving in the background, and the program's end waiting for it: each save runs on a thread of
// its own, and nothing ends the process while one is still writing its files.

#include <functional>

#include "checking/list/export.h"
#include "platform/nativepath.h"

namespace pelmora::checking {

class NumberList;

// Runs ExportResults on a thread of its own and returns at once; call it on the application's
// thread. The thread shares the list's storage, so it finishes its walk even when the list
// (and its window) is destroyed meanwhile. Where the system cannot start another thread, the
// export runs on the calling thread before this returns. The program does not end while
// exports run: the destruction of the application object, and a process end through exit()
// (as Qt's X11 platform ends the program when the X server goes away), wait until every export
// started here has written its files. `done`, when given, gets the outcome once the files are
// written, on the export's thread (on the calling one where the export ran there), before the
// program's end stops waiting for this export. Exports write one after another, in the order
// they were started: the one started last decides the files, and each one's `done` comes after
// those of every export started before it.
void StartExport(const NumberList& list, platform::NativePath directory,
                 std::function<void(const ExportOutcome&)> done = {});

// Runs `work` on a thread named `name` and returns at once; the program's end waits for it as
// for an export (it may write files too), but it takes no export's turn. Where the system cannot
// start another thread, it runs on the calling thread before this returns.
void StartWaitedFor(const char* name, std::function<void()> work);

// Returns when every export started by StartExport, and every work by StartWaitedFor, is done (at
// once when none runs). For a program that ends in another way (a request to terminate, _exit());
// any thread.
void WaitForExports();

}  // namespace pelmora::checking
