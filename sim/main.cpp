// pelmora-sim: a stand-in for the phone-number status service, on loopback by default.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "server.h"
#include "signals.h"

namespace {

// A whole number from `min` to `max`, or a message and exit code 2.
int Number(const QCommandLineParser& parser, const QCommandLineOption& option, int min, int max) {
  // Options left off the command line arrive here too, because parser.value returns the option's
  // default text: --delay without a value parses "0". The ok flag is false for text that is not a
  // whole number, such as "12ms" or "". Both bounds are inclusive.
  bool ok = false;
  const int n = parser.value(option).toInt(&ok);
  if (!ok || n < min || n > max) {
    std::fprintf(stderr, "pelmora-sim: --%s wants a whole number from %d to %d, not \"%s\"\n",
                 qPrintable(option.names().first()), min, max, qPrintable(parser.value(option)));
    // The helper exits itself, so each call in main only ever gets a number within its bounds.
    // Exit code 2 marks a bad argument, as for --host below; failures to open the log or to listen
    // use 1.
    std::exit(2);
  }
  return n;
}

}  // namespace

// The steps run in this order: parse options, fill the faults, check the host, build the server,
// open the log, listen, hook the signals, then announce and run. Every failure before the event
// loop starts prints a message on stderr and returns or exits.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Stand-in for the Pelmora status service. The account demo / 123456 exists from the start\n"
      "with 1000 points; registered accounts last as long as the process. Prints\n"
      "\"pelmora-sim listening on HOST command PORT notice PORT\" once it listens.");
  parser.addHelpOption();
  QCommandLineOption host("host", "Address to listen on (default 127.0.0.1).", "address",
                          "127.0.0.1");
  QCommandLineOption commandPort(
      "command-port", "Command channel port (default 1251; 0 picks a free one).", "port", "1251");
  QCommandLineOption noticePort(
      "notice-port", "Notice channel port (default 1252; 0 picks a free one).", "port", "1252");
  QCommandLineOption log(
      "log",
      "Append every arrival to <file>, one line each: \"command\" or \"notice\", "
      "a blank, the bytes in hexadecimal.",
      "file");
  QCommandLineOption split(
      "split", "Fault: send every query answer in two writes, 50 ms apart (--split-pause).");
  QCommandLineOption splitPause("split-pause", "Milliseconds between the two writes of --split.",
                                "ms", "50");
  QCommandLineOption merge("merge",
                           "Fault: hold each query answer and send it with the next one in one "
                           "write (alone when no next one comes within --merge-hold).");
  // The default that --help shows comes from kMergeHoldMs, and Number parses that same text back
  // when --merge-hold is not given.
  QCommandLineOption mergeHold("merge-hold", "Milliseconds --merge waits for the next answer.",
                               "ms", QString::number(pelmora::sim::kMergeHoldMs));
  QCommandLineOption delay("delay", "Fault: send every reply <ms> milliseconds late.", "ms", "0");
  QCommandLineOption refuse("refuse-every",
                            "Fault: answer every <n>th query of a connection without \"请求成功\".",
                            "n", "0");
  QCommandLineOption silent("silent-every",
                            "Fault: leave every <n>th query of a connection unanswered.", "n", "0");
  QCommandLineOption doubled(
      "double-every",
      "Fault: refuse every <n>th query of a connection at once with "
      "{\"code\":3,\"msg\":\"系统繁忙\"} "
      "(without --delay), then answer it as usual: two replies to one query.",
      "n", "0");
  QCommandLineOption noEcho("no-echo",
                            "Query answers leave out \"mobile\", the number asked about, as a "
                            "service may: the client then pairs them by their order alone.");
  QCommandLineOption close(
      "close-after",
      "Fault: close a command connection after its <n>th reply. With --down-ms: an outage "
      "instead, once, after the <n>th reply counted over all connections.",
      "n", "0");
  QCommandLineOption closeEvery(
      "close-every",
      "Fault: an outage after every <n>th reply counted over all command connections: every "
      "connection of both channels is closed, and none is accepted for --down-ms.",
      "n", "0");
  QCommandLineOption downMs("down-ms",
                            "Milliseconds an outage (--close-every, or --close-after with this "
                            "option) refuses connections before it listens again on the same "
                            "ports.",
                            "ms", "0");
  QCommandLineOption topUp(
      "top-up",
      "Points that every account gets on each SIGUSR1 (kill -USR1 <pid>), while it runs: run "
      "out of points with --points, then top up.",
      "n", "1000");
  QCommandLineOption garbage(
      "garbage",
      "Fault: answer queries with random bytes (fixed seed), NULs and invalid "
      "GBK included; every other one holds \"请求成功\".");
  QCommandLineOption garbageEvery(
      "garbage-every", "Fault: answer every <n>th query of a connection as --garbage does.", "n",
      "0");
  QCommandLineOption lateEvery(
      "late-every",
      "Fault: send the answer to every <n>th query of a connection --late-ms later than the "
      "others. Replies keep their order, as from a service that handles one query at a time: "
      "the ones that wait behind a late answer go out after it one --late-gap apart, each in a "
      "write of its own (or with it, --late-burst). Combines with the other faults: a silent "
      "query has no answer to hold back, a refused or garbage answer is held back like any "
      "other, with --merge the write that carries it goes out late, with --split both of its "
      "pieces, and --delay adds to it.",
      "n", "0");
  QCommandLineOption lateMs("late-ms", "Milliseconds --late-every holds an answer back.", "ms",
                            "20000");
  // This option has no default value, so parser.value returns empty text when it is absent. For
  // that reason its number is read only when isSet holds.
  QCommandLineOption lateGap(
      "late-gap",
      "Milliseconds from one reply to the next among those that wait behind a late answer: the "
      "time the service takes for each. Default: --delay, or " +
          QString::number(pelmora::sim::kLateGapMs) + " when --delay is 0.",
      "ms");
  QCommandLineOption lateBurst("late-burst",
                               "With --late-every: the replies that wait behind a late answer "
                               "go out with it in one write, not one --late-gap apart.");
  QCommandLineOption points("points", "Points every account starts with (default 1000).", "n",
                            "1000");
  // The parser treats any option missing from this list as unknown, so process rejects it on the
  // command line.
  parser.addOptions({host,    commandPort,  noticePort, log,        split,   splitPause,
                     merge,   mergeHold,    delay,      refuse,     silent,  close,
                     garbage, garbageEvery, lateEvery,  lateMs,     lateGap, lateBurst,
                     points,  doubled,      noEcho,     closeEvery, downMs,  topUp});
  // process prints help and exits for --help. It prints an error and exits for an unknown option
  // or a missing value.
  parser.process(app);

  // In the fault fields, 0 turns a counting fault off: the server acts on refuse, silent, double,
  // garbage, late, close-after and close-every only when their count is above 0. Each flag is true
  // only when its option was given.
  pelmora::sim::Faults faults;
  faults.split = parser.isSet(split);
  faults.splitPauseMs = Number(parser, splitPause, 0, 600000);
  faults.merge = parser.isSet(merge);
  faults.mergeHoldMs = Number(parser, mergeHold, 0, 600000);
  faults.delayMs = Number(parser, delay, 0, 600000);
  faults.refuseEvery = Number(parser, refuse, 0, 1000000);
  faults.silentEvery = Number(parser, silent, 0, 1000000);
  faults.doubleEvery = Number(parser, doubled, 0, 1000000);
  faults.noEcho = parser.isSet(noEcho);
  faults.closeAfter = Number(parser, close, 0, 1000000);
  faults.closeEvery = Number(parser, closeEvery, 0, 1000000);
  faults.downMs = Number(parser, downMs, 0, 3600000);
  const int topUpPoints = Number(parser, topUp, 0, 1000000000);
  faults.garbage = parser.isSet(garbage);
  faults.garbageEvery = Number(parser, garbageEvery, 0, 1000000);
  faults.lateEvery = Number(parser, lateEvery, 0, 1000000);
  faults.lateMs = Number(parser, lateMs, 0, 600000);
  faults.lateBurst = parser.isSet(lateBurst);
  // Its lower bound is 1, not 0. When the option is absent, the field keeps the initial value
  // Faults gives it.
  if (parser.isSet(lateGap)) faults.lateGapMs = Number(parser, lateGap, 1, 600000);
  const int startPoints = Number(parser, points, 0, 1000000000);
  // The bounds make the cast to quint16 lossless. With 0 the system picks a free port, and the
  // announcement below reports the port actually taken.
  const auto commandPortNumber = quint16(Number(parser, commandPort, 0, 65535));
  const auto noticePortNumber = quint16(Number(parser, noticePort, 0, 65535));
  // QHostAddress parses only address literals, so a host name such as localhost gives a null
  // address and exit code 2.
  const QHostAddress address(parser.value(host));
  if (address.isNull()) {
    std::fprintf(stderr, "pelmora-sim: --host wants an IP address, not \"%s\"\n",
                 qPrintable(parser.value(host)));
    return 2;
  }

  pelmora::sim::Server server(faults, startPoints);
  // The log opens before listening, so a bad log path ends the program before any port is taken.
  // OpenLog appends, so runs that share one file accumulate in it.
  if (parser.isSet(log) && !server.OpenLog(parser.value(log))) {
    std::fprintf(stderr, "pelmora-sim: cannot open %s: %s\n", qPrintable(parser.value(log)),
                 qPrintable(server.errorString()));
    return 1;
  }
  // On failure no port stays bound: Listen closes the command port when it cannot take the notice
  // port, and errorString names the port that failed.
  if (!server.Listen(address, commandPortNumber, noticePortNumber)) {
    std::fprintf(stderr, "pelmora-sim: cannot listen on %s %s\n", qPrintable(address.toString()),
                 qPrintable(server.errorString()));
    return 1;
  }
  // On the signal, the callback runs server.TopUp with the --top-up points. It holds server by
  // reference, and server lives until main returns.
  pelmora::sim::QuitOnTerminationSignals([&server, topUpPoints] { server.TopUp(topUpPoints); });
  // Said once the event loop runs, so that whoever reads it may signal at once: the loop has
  // waited once by then (ThreadSanitizer loses a signal that comes while it sets up the thread's
  // signal state, at the thread's first wait).
  QTimer::singleShot(0, &app, [address, &server] {
    std::printf("pelmora-sim listening on %s command %u notice %u\n",
                qPrintable(address.toString()), unsigned(server.commandPort()),
                unsigned(server.noticePort()));
    // Standard output is usually fully buffered when piped, so without the flush a process waiting
    // for this line could wait indefinitely.
    std::fflush(stdout);
  });
  return app.exec();
}
