// Helper for the desktop tests, run as a separate X client:
//   pelmora-xtool drag X Y FILE...   shows a small window at X,Y; pressing the pointer on it
//                                    starts a real X drag-and-drop of the files (paths, or
//                                    percent-encoded "file:" addresses), then it exits
//   pelmora-xtool close WINDOW       asks a top-level window to close, as a window manager's
//                                    close button does (WM_DELETE_WINDOW)
//   pelmora-xtool shot FILE [X Y W H] saves a PNG of the screen (or of the rectangle)
//   pelmora-xtool ping WINDOW        sends the window manager's liveness ping (_NET_WM_PING) to a
//                                    top-level window; exits 0 when it answers within 2 s
//   pelmora-xtool colors X Y W H     prints how many different colours the rectangle shows

#include <QApplication>
#include <QDrag>
#include <QElapsedTimer>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <X11/Xlib.h>
#include <poll.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class DragSource : public QWidget {
 public:
  explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {
    setWindowTitle(QStringLiteral("dragsource"));
    setFixedSize(120, 120);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override {
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls(urls_);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
    // The target fetches the dropped data after the drop: keep answering for a while.
    QTimer::singleShot(3000, qApp, &QApplication::quit);
  }

 private:
  QList<QUrl> urls_;
};

int CloseWindow(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
  return 0;
}

// A window answers a ping by sending it back to the root window.
int PingWindow(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 2;
  const Window root = DefaultRootWindow(d);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  XSelectInput(d, root, StructureNotifyMask | SubstructureNotifyMask);
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(ping);
  e.xclient.data.l[1] = 4242;  // the time stamp the answer carries back
  e.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(d, window, False, NoEventMask, &e);
  XFlush(d);
  QElapsedTimer clock;
  clock.start();
  int answered = 1;
  while (answered != 0 && clock.elapsed() < 2000) {
    if (!XPending(d)) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, 50);
      continue;
    }
    XEvent r;
    XNextEvent(d, &r);
    if (r.type == ClientMessage && r.xclient.message_type == protocols &&
        static_cast<Atom>(r.xclient.data.l[0]) == ping && r.xclient.data.l[1] == 4242 &&
        static_cast<unsigned long>(r.xclient.data.l[2]) == window)
      answered = 0;
  }
  XCloseDisplay(d);
  return answered;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "close") == 0)
    return CloseWindow(std::strtoul(argv[2], nullptr, 0));
  if (argc == 3 && std::strcmp(argv[1], "ping") == 0)
    return PingWindow(std::strtoul(argv[2], nullptr, 0));
  if (argc == 6 && std::strcmp(argv[1], "colors") == 0) {
    QApplication app(argc, argv);
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, std::atoi(argv[2]), std::atoi(argv[3]),
                                          std::atoi(argv[4]), std::atoi(argv[5]))
                             .toImage();
    QSet<QRgb> colors;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) colors.insert(image.pixel(x, y));
    std::printf("%lld\n", static_cast<long long>(colors.size()));
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "shot") == 0) {
    QApplication app(argc, argv);
    int x = 0, y = 0, w = -1, h = -1;
    if (argc == 7) {
      x = std::atoi(argv[3]);
      y = std::atoi(argv[4]);
      w = std::atoi(argv[5]);
      h = std::atoi(argv[6]);
    }
    return QGuiApplication::primaryScreen()
                   ->grabWindow(0, x, y, w, h)
                   .save(QString::fromLocal8Bit(argv[2]))
               ? 0
               : 1;
  }
  if (argc < 5 || std::strcmp(argv[1], "drag") != 0) return 2;
  QApplication app(argc, argv);
  QList<QUrl> urls;
  // A "file:" address is taken as it is written, so it can name a file byte for byte.
  for (int i = 4; i < argc; ++i)
    urls.append(std::strncmp(argv[i], "file:", 5) == 0
                    ? QUrl::fromEncoded(argv[i], QUrl::StrictMode)
                    : QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
  DragSource w(urls);
  w.move(std::atoi(argv[2]), std::atoi(argv[3]));
  w.show();
  return app.exec();
}
