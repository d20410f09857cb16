#pragma once
// The end of the process on a request to terminate (SIGTERM, as a desktop session sends at
// logout; SIGINT; SIGHUP).

#include <functional>

namespace pelmora::platform {

// From now on, the first of those signals ends the process only once `finish` has returned:
// `finish` runs on a thread of its own, so it runs even while the window thread is busy or
// stuck, and the process then ends through the signal's default action (its exit status tells
// which signal ended it). A second signal of the same kind ends the process at once. Nothing
// else happens on the way out: windows are not closed and nothing is sent. A signal that is
// ignored when this is called (as nohup ignores SIGHUP) stays ignored. Where the process can
// start no thread (it has run out of memory or address space), the call changes nothing and
// `finish` never runs: the signals keep their default action, as without the call. Later calls
// do nothing, but after such a call, when they try again.
void FinishBeforeTermination(std::function<void()> finish);

}  // namespace pelmora::platform
