// The words of the boxes that tell of results not kept where they belong.

#include <gtest/gtest.h>

#include <cerrno>

#include "checking/journal/losstexts.h"
#include "platform/codepage.h"

using namespace pelmora::checking;

namespace {

// The texts under test come back as GBK bytes; decoding them lets each be compared with a UTF-8
// literal, so a wrong byte shows up as a readable difference.
QString Shown(const std::string& gbk) { return pelmora::platform::GbkToQString(gbk); }

// Each errno maps to a fixed phrase, and several codes share one phrase; any code not listed, 0
// included, falls to the generic write-failure words, as the EIO and 0 cases check.
TEST(LossTexts, ReasonsInWords) {
  const struct {
    int error;
    const char* words;
  } cases[] = {{ENOSPC, "磁盘空间不足"}, {EDQUOT, "磁盘空间不足"}, {EACCES, "没有写入权限"},
               {EPERM, "没有写入权限"},  {EROFS, "没有写入权限"},  {EIO, "写入失败"},
               {0, "写入失败"}};
  // The error code goes into the failure message because the phrases repeat across cases, and the
  // phrase alone would not tell which case failed.
  for (const auto& c : cases)
    EXPECT_EQ(Shown(WriteErrorWords(c.error)), QString::fromUtf8(c.words)) << c.error;
}

// Reading has phrases of its own: permission errors speak of reading, and EBUSY gets a separate
// phrase about another program using the file.
TEST(LossTexts, ReadReasonsInWords) {
  const struct {
    int error;
    const char* words;
  } cases[] = {{ENOMEM, "内存不足"},        {EACCES, "没有读取权限"}, {EPERM, "没有读取权限"},
               {EBUSY, "正被其他程序使用"}, {EIO, "读取失败"},        {0, "读取失败"}};
  for (const auto& c : cases)
    EXPECT_EQ(Shown(ReadErrorWords(c.error)), QString::fromUtf8(c.words)) << c.error;
}

TEST(LossTexts, EachRunBroughtBackEachDamagedJournalAndEachFolderNotWrittenOnALine) {
  JournalRecovery recovery;
  // With nothing brought back, damaged, kept or unwritten, the text is empty.
  EXPECT_EQ(RecoveryText(recovery), "");
  // Entries come one per line, joined by CRLF with none after the last, grouped as brought,
  // damaged, kept, unwritten. A brought entry gives folder, numbers and rows with a status, so 20
  // and 8 leave the other 12 in the no-result file.
  recovery.brought.push_back({"\xBB\xD6\xB8\xB4-20261212-140327", 20, 8});  // 恢复-...
  recovery.brought.push_back({"\xBB\xD6\xB8\xB4-20261212-140327-2", 1000000, 0});
  recovery.damaged.push_back({"pelmora-journal-1.sqlite", "pelmora-journal-1.damaged"});
  // A damaged journal with an empty new name drops the clause about the rename.
  recovery.damaged.push_back({"pelmora-journal-2.sqlite", ""});
  // A kept journal shows its read error through the read phrases, while an unwritten folder shows
  // its error through the write phrases.
  recovery.kept.push_back({"pelmora-journal-3.sqlite", EBUSY});
  recovery.kept.push_back({"pelmora-journal-4.sqlite", EIO});
  recovery.unwritten.push_back({"\xBB\xD6\xB8\xB4-20261213-090000", ENOSPC});
  EXPECT_EQ(Shown(RecoveryText(recovery)),
            QString::fromUtf8(
                "上次未保存的查询结果已恢复到文件夹“恢复-20261212-140327”：共 20 个号码，其中 8 "
                "个已有状态，其余的在该文件夹的“无结果.txt”中。\r\n"
                "上次未保存的查询结果已恢复到文件夹“恢复-20261212-140327-2”：共 1000000 个号码，"
                "其中 0 个已有状态，其余的在该文件夹的“无结果.txt”中。\r\n"
                "查询记录“pelmora-journal-1.sqlite”已损坏，无法恢复，已改名为“pelmora-journal-1."
                "damaged”。\r\n"
                "查询记录“pelmora-journal-2.sqlite”已损坏，无法恢复。\r\n"
                "查询记录“pelmora-journal-3.sqlite”暂时无法读取（正被其他程序使用），已保留，"
                "下次启动时将再试一次。\r\n"
                "查询记录“pelmora-journal-4.sqlite”暂时无法读取（读取失败），已保留，下次启动时将"
                "再试一次。\r\n"
                "上次未保存的查询结果无法写入文件夹“恢复-20261213-090000”（磁盘空间不足），"
                "下次启动时将再试一次。"));
  // Files that live elsewhere than beside the program are named with their folder.
  JournalRecovery one;
  one.brought.push_back({"\xBB\xD6\xB8\xB4-20261212-140327", 1, 1});
  one.damaged.push_back({"pelmora-journal-1.sqlite", "pelmora-journal-1.damaged"});
  // A folder passed in goes in front of every journal and folder name in the text, the renamed
  // copy included.
  EXPECT_EQ(Shown(RecoveryText(one, "/home/\xD5\xC5/Pelmora/")),  // 张
            QString::fromUtf8(
                "上次未保存的查询结果已恢复到文件夹“/home/张/Pelmora/恢复-20261212-140327”：共 1 "
                "个号码，其中 1 个已有状态，其余的在该文件夹的“无结果.txt”中。\r\n"
                "查询记录“/home/张/Pelmora/pelmora-journal-1.sqlite”已损坏，无法恢复，已改名为“/"
                "home/张/Pelmora/pelmora-journal-1.damaged”。"));
}

TEST(LossTexts, SaveFailureNamesEachFileAndWhy) {
  // Each pair is a result-file index and its errno. The index picks the file name in export order,
  // and the lines follow the order given.
  const ExportOutcome outcome{{{0, ENOSPC}, {2, EIO}, {6, EROFS}}};
  EXPECT_EQ(Shown(SaveFailureText(outcome)),
            QString::fromUtf8("以下文件未能保存，仍是原来的内容：\r\n空号.txt：磁盘空间不足\r\n"
                              "停机.txt：写入失败\r\n无结果.txt：没有写入权限"));
  EXPECT_EQ(Shown(SaveFailureText(ExportOutcome{{{1, EACCES}}}, "/home/u/Pelmora/")),
            QString::fromUtf8(
                "以下文件未能保存，仍是原来的内容：\r\n/home/u/Pelmora/实号.txt：没有写入权限"));
  // The journal failure text words its error with the write phrases.
  EXPECT_EQ(Shown(JournalFailureText(ENOSPC)),
            QString::fromUtf8("查询记录无法写入（磁盘空间不足）。查询照常进行，但程序意外退出时，"
                              "未保存的结果将无法找回，请及时点击“保存查询结果”。"));
}

}  // namespace
