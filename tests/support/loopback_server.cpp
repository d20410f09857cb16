/*
 * Implements the loopback endpoint and the tests' event-loop and file helpers. The endpoint
 * listens on a kernel-chosen loopback port. Each accepted socket gets a readyRead handler that
 * appends its bytes to received_ and chunks_. When onData is set, the handler writes its non-empty
 * reply back on that same socket. client_ tracks only the newest connection, so Send and
 * CloseClient act on that one. SpinUntil and Spin process events in 10 ms slices with a 1 ms sleep
 * between them, so the thread's sockets and timers make progress while a test waits.
 */
#include "support/loopback_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace pelmora::testing {

LoopbackEndpoint::LoopbackEndpoint() {
  // Port 0 lets the kernel choose; port_ keeps the chosen port so that ListenAgain can reuse it
  // after StopListening.
  server_.listen(QHostAddress::LocalHost, 0);
  port_ = server_.serverPort();
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      ++connections_;
      client_ = s;
      connect(s, &QTcpSocket::readyRead, this, [this, s] {
        const QByteArray data = s->readAll();
        std::string chunk(data.constData(), static_cast<size_t>(data.size()));
        received_ += chunk;
        chunks_.push_back(chunk);
        if (onData) {
          const std::string reply = onData(chunk);
          if (!reply.empty()) {
            s->write(reply.data(), static_cast<qint64>(reply.size()));
            s->flush();
          }
        }
      });
    }
  });
}

void LoopbackEndpoint::Send(const std::string& bytes) {
  if (!client_) return;
  client_->write(bytes.data(), static_cast<qint64>(bytes.size()));
  client_->flush();
}

bool LoopbackEndpoint::WaitForBytes(size_t n, int timeoutMs) {
  return SpinUntil([&] { return received_.size() >= n; }, timeoutMs);
}

void LoopbackEndpoint::CloseClient() {
  if (client_) client_->disconnectFromHost();
}

bool SpinUntil(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    // The condition is checked once more after the deadline, so one that became true during the
    // last slice still counts.
    if (t.elapsed() > timeoutMs) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

void Spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
}

TempDir::TempDir() : QTemporaryDir(QDir::tempPath() + "/pelmora-test-XXXXXX") {
  // Auto-removal is off because the destructor removes the tree through std::filesystem by the
  // path's encoded bytes, ignoring errors.
  setAutoRemove(false);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(QFile::encodeName(path()).toStdString(), ignored);
}

std::string FileBytes(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray b = f.readAll();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

void WriteBytes(const QString& path, const std::string& bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string NativeFileBytes(const std::string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteNativeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(std::filesystem::path(path), std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace pelmora::testing
