/*
 * Builds the message texts shown to the user for failed saves, an unwritable journal and the
 * journal's recovery at start. The texts are GBK byte strings assembled from fixed literals, errno
 * phrases and paths. AddLine joins message lines with CR LF. WriteErrorWords and ReadErrorWords
 * map errno values to short phrases, and each text builder picks one of them per failure.
 */
#include "checking/losstexts.h"

#include <cerrno>

namespace pelmora::checking {
namespace {

// GBK quotation marks put around each folder path in the recovery texts.
constexpr const char* kOpenQuote = "\xA1\xB0";   // “
constexpr const char* kCloseQuote = "\xA1\xB1";  // ”

// Puts CR LF only between lines, so the text never starts or ends with a break; an empty text
// takes the line alone.
void AddLine(std::string& text, const std::string& line) {
  if (!text.empty()) text += "\r\n";
  text += line;
}

}  // namespace

// Out-of-space and quota errors share one phrase, and permission or read-only errors share
// another. Any other code, 0 included, gets the general write-failure phrase.
std::string WriteErrorWords(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "\xB4\xC5\xC5\xCC\xBF\xD5\xBC\xE4\xB2\xBB\xD7\xE3";  // 磁盘空间不足
    case EACCES:
    case EPERM:
    case EROFS:
      return "\xC3\xBB\xD3\xD0\xD0\xB4\xC8\xEB\xC8\xA8\xCF\xDE";  // 没有写入权限
    default:
      return "\xD0\xB4\xC8\xEB\xCA\xA7\xB0\xDC";  // 写入失败
  }
}

// Only memory, permission and busy errors have their own phrase; every other code falls back to
// the general read-failure phrase.
std::string ReadErrorWords(int error) {
  switch (error) {
    case ENOMEM:
      return "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3";  // 内存不足
    case EACCES:
    case EPERM:
      return "\xC3\xBB\xD3\xD0\xB6\xC1\xC8\xA1\xC8\xA8\xCF\xDE";  // 没有读取权限
    case EBUSY:
      return "\xD5\xFD\xB1\xBB\xC6\xE4\xCB\xFB\xB3\xCC\xD0\xF2\xCA\xB9\xD3\xC3";  // 正被其他程序使用
    default:
      return "\xB6\xC1\xC8\xA1\xCA\xA7\xB0\xDC";  // 读取失败
  }
}

// Starts with the heading sentence, then adds one line per failed file. Each line is the folder
// and the file's name joined as they are, with no separator added, then a full-width colon and the
// error phrase.
std::string SaveFailureText(const ExportOutcome& outcome, const std::string& folder) {
  // 以下文件未能保存，仍是原来的内容：
  std::string text =
      "\xD2\xD4\xCF\xC2\xCE\xC4\xBC\xFE\xCE\xB4\xC4\xDC\xB1\xA3\xB4\xE6\xA3\xAC\xC8\xD4\xCA\xC7"
      "\xD4\xAD\xC0\xB4\xB5\xC4\xC4\xDA\xC8\xDD\xA3\xBA";
  // With no failures, the result is the heading alone.
  for (const ExportFailure& failure : outcome.failures)
    AddLine(text, folder + ResultFileName(failure.file) + "\xA3\xBA" +  // ：
                      WriteErrorWords(failure.error));
  return text;
}

// The write-error phrase sits inside full-width brackets in the middle of the fixed sentence.
std::string JournalFailureText(int error) {
  // 查询记录无法写入（why）。查询照常进行，但程序意外退出时，未保存的结果将无法找回，请及时点击
  // “保存查询结果”。
  return "\xB2\xE9\xD1\xAF\xBC\xC7\xC2\xBC\xCE\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xA3\xA8" +
         WriteErrorWords(error) +
         "\xA3\xA9\xA1\xA3\xB2\xE9\xD1\xAF\xD5\xD5\xB3\xA3\xBD\xF8\xD0\xD0\xA3\xAC\xB5\xAB\xB3\xCC"
         "\xD0\xF2\xD2\xE2\xCD\xE2\xCD\xCB\xB3\xF6\xCA\xB1\xA3\xAC\xCE\xB4\xB1\xA3\xB4\xE6\xB5\xC4"
         "\xBD\xE1\xB9\xFB\xBD\xAB\xCE\xDE\xB7\xA8\xD5\xD2\xBB\xD8\xA3\xAC\xC7\xEB\xBC\xB0\xCA\xB1"
         "\xB5\xE3\xBB\xF7\xA1\xB0\xB1\xA3\xB4\xE6\xB2\xE9\xD1\xAF\xBD\xE1\xB9\xFB\xA1\xB1\xA1\xA3";
}

// Lines come in a fixed order: restored runs, then damaged journals, then kept ones, then
// unwritten runs. A recovery with all four lists empty gives empty text.
std::string RecoveryText(const JournalRecovery& recovery, const std::string& folder) {
  std::string text;
  // Each restored run reports its number count and how many rows have a status, with the folder
  // and the run's subfolder joined inside the quotes.
  for (const JournalRecovery::Run& run : recovery.brought)
    // 上次未保存的查询结果已恢复到文件夹“folder”：共 N 个号码，其中 M 个已有状态，其余的在该
    // 文件夹的“无结果.txt”中。
    AddLine(text,
            "\xC9\xCF\xB4\xCE\xCE\xB4\xB1\xA3\xB4\xE6\xB5\xC4\xB2\xE9\xD1\xAF\xBD\xE1\xB9\xFB\xD2"
            "\xD1\xBB\xD6\xB8\xB4\xB5\xBD\xCE\xC4\xBC\xFE\xBC\xD0" +
                (kOpenQuote + folder + run.folder + kCloseQuote) + "\xA3\xBA\xB9\xB2 " +
                std::to_string(run.numbers) + " \xB8\xF6\xBA\xC5\xC2\xEB\xA3\xAC\xC6\xE4\xD6\xD0 " +
                std::to_string(run.withStatus) +
                " \xB8\xF6\xD2\xD1\xD3\xD0\xD7\xB4\xCC\xAC\xA3\xAC\xC6\xE4\xD3\xE0\xB5\xC4\xD4\xDA"
                "\xB8\xC3\xCE\xC4\xBC\xFE\xBC\xD0\xB5\xC4\xA1\xB0\xCE\xDE\xBD\xE1\xB9\xFB.txt\xA1"
                "\xB1\xD6\xD0\xA1\xA3");
  // The open quote is added here, and both endings below begin with the same bytes as kCloseQuote
  // to close it.
  for (const JournalRecovery::Damaged& damaged : recovery.damaged) {
    // 查询记录“name”已损坏，无法恢复，已改名为“new name”。 (or: 已损坏，无法恢复。)
    std::string line = "\xB2\xE9\xD1\xAF\xBC\xC7\xC2\xBC" + (kOpenQuote + folder + damaged.name);
    // An empty movedTo means the damaged journal was not renamed, so the line ends without a new
    // name.
    if (damaged.movedTo.empty())
      line += "\xA1\xB1\xD2\xD1\xCB\xF0\xBB\xB5\xA3\xAC\xCE\xDE\xB7\xA8\xBB\xD6\xB8\xB4\xA1\xA3";
    else
      line +=
          "\xA1\xB1\xD2\xD1\xCB\xF0\xBB\xB5\xA3\xAC\xCE\xDE\xB7\xA8\xBB\xD6\xB8\xB4\xA3\xAC\xD2\xD1"
          "\xB8\xC4\xC3\xFB\xCE\xAA" +
          (kOpenQuote + folder + damaged.movedTo + kCloseQuote) + "\xA1\xA3";
    AddLine(text, line);
  }
  // A journal that could not be read is reported with its read-error phrase, not a write-error
  // one.
  for (const JournalRecovery::Kept& kept : recovery.kept)
    // 查询记录“name”暂时无法读取（why），已保留，下次启动时将再试一次。
    AddLine(text, "\xB2\xE9\xD1\xAF\xBC\xC7\xC2\xBC" +
                      (kOpenQuote + folder + kept.name + kCloseQuote) +
                      "\xD4\xDD\xCA\xB1\xCE\xDE\xB7\xA8\xB6\xC1\xC8\xA1\xA3\xA8" +
                      ReadErrorWords(kept.error) +
                      "\xA3\xA9\xA3\xAC\xD2\xD1\xB1\xA3\xC1\xF4\xA3\xAC\xCF\xC2\xB4\xCE"
                      "\xC6\xF4\xB6\xAF\xCA\xB1\xBD\xAB\xD4\xD9\xCA\xD4\xD2\xBB\xB4\xCE\xA1\xA3");
  // A run that could not be written back is reported with the write-error phrase for its folder.
  for (const JournalRecovery::Unwritten& unwritten : recovery.unwritten)
    // 上次未保存的查询结果无法写入文件夹“folder”（why），下次启动时将再试一次。
    AddLine(text,
            "\xC9\xCF\xB4\xCE\xCE\xB4\xB1\xA3\xB4\xE6\xB5\xC4\xB2\xE9\xD1\xAF\xBD\xE1\xB9\xFB\xCE"
            "\xDE\xB7\xA8\xD0\xB4\xC8\xEB\xCE\xC4\xBC\xFE\xBC\xD0" +
                (kOpenQuote + folder + unwritten.folder + kCloseQuote) + "\xA3\xA8" +
                WriteErrorWords(unwritten.error) +
                "\xA3\xA9\xA3\xAC\xCF\xC2\xB4\xCE\xC6\xF4\xB6\xAF\xCA\xB1\xBD\xAB\xD4\xD9\xCA\xD4"
                "\xD2\xBB\xB4\xCE\xA1\xA3");
  return text;
}

}  // namespace pelmora::checking
