#pragma once
// A query window run against a service of the test's own on loopback: both channels connected
// to it, the window made for the session "demo"/"123456" with its files in a folder of the
// test's own, and shown. Numbers are imported as a file, as a user drops one. Header only: it
// is for the tests that link the query window.

#include <gtest/gtest.h>

#include <QPointer>
#include <string>

#include "checking/list/numberlist.h"
#include "checking/window/querywindow.h"
#include "service/channels.h"
#include "service/messages.h"
#include "service/reconnect.h"
#include "service/replyrouter.h"
#include "support/loopback_server.h"

namespace pelmora::testing {

// A successful answer for one number: place `province`+`city`, carrier `carrier`, and
// `statusJson` as the phoneStatus value as it stands in the JSON.
inline std::string QueryAnswer(const std::string& statusJson, const std::string& province = "P",
                               const std::string& city = "C", const std::string& carrier = "T") {
  return "{\"code\":0,\"msg\":\"" + std::string(service::words::kRequestSucceeded) +
         "\",\"phoneList\":[{\"province\":\"" + province + "\",\"city\":\"" + city +
         "\",\"operatorType\":\"" + carrier + "\",\"phoneStatus\":" + statusJson + "}]}";
}

// The row a query request asks about, in a list of consecutive numbers from `firstNumber` on;
// -1 for a request that is no query.
inline int RowOfQuery(const std::string& request, long long firstNumber) {
  const std::size_t at = request.find("&tel=");
  return at == std::string::npos ? -1 : int(std::stoll(request.substr(at + 5, 11)) - firstNumber);
}

class WindowOnLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    ConnectChannels();
    if (HasFatalFailure()) return;
    NewWindow();
  }
  void TearDown() override {
    delete window;
    delete reconnect;
    delete command;
    delete notice;
  }
  // The command channel connected again by itself once it closes, as in the program (for the
  // windows made from now on).
  void Reconnecting() {
    reconnect = new service::Reconnector(*command, "127.0.0.1", service.command.port(), nullptr);
    reconnect->Started(command->IsConnected());
  }
  void ConnectChannels() {
    command = new service::CommandChannel(router, nullptr);
    notice = new service::NoticeChannel(router, nullptr);
    ASSERT_TRUE(command->Connect("127.0.0.1", service.command.port()));
    ASSERT_TRUE(notice->Connect("127.0.0.1", service.notice.port()));
    ASSERT_TRUE(SpinUntil(
        [&] { return service.command.clientConnected() && service.notice.clientConnected(); }));
  }
  // A new window in place of the one before (`desktop`: with the sleep hold, the taskbar and
  // the notifications of the program's own window).
  void NewWindow(bool desktop = false) {
    delete window;
    window = new checking::QueryWindow(
        checking::QuerySession{&router, command, notice, [] { return std::string("demo"); },
                               [] { return std::string("123456"); }, reconnect},
        dir.path(), desktop);
    window->show();
  }
  // The file `bytes` dropped on the list.
  void ImportBytes(const std::string& bytes) {
    WriteBytes(dir.filePath("numbers.txt"), bytes);
    window->ImportNumberFile(dir.filePath("numbers.txt"));
  }
  // `rows` consecutive numbers from `firstNumber` on, after those the list holds.
  void ImportNumbers(int rows, long long firstNumber) {
    const int before = window->numberList().RowCount();
    std::string bytes;
    for (int row = before; row < before + rows; ++row)
      bytes += std::to_string(firstNumber + row) + "\r\n";
    ImportBytes(bytes);
    ASSERT_EQ(window->numberList().RowCount(), before + rows);
  }

  TempDir dir;
  LoopbackService service;
  service::ReplyRouter router;
  QPointer<service::CommandChannel> command;
  QPointer<service::NoticeChannel> notice;
  QPointer<service::Reconnector> reconnect;
  QPointer<checking::QueryWindow> window;
};

}  // namespace pelmora::testing
