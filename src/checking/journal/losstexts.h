#pragma once
// The texts of the boxes (titled "提示") that tell the user of results that were not kept where
// they belong: a save that could not write a file, a journal that cannot be written, and the
// runs a start brought back. GBK; lines end in CR LF.

#include <cstdint>
#include <string>

#include "checking/journal/journalrecovery.h"
#include "checking/list/export.h"

namespace pelmora::checking {

// 提示
inline constexpr const char* kNoticeTitle = "\xCC\xE1\xCA\xBE";
// The buttons of the question whether to go on with a run cut short: 继续查询, 不用了.
inline constexpr const char* kGoOnWord = "\xBC\xCC\xD0\xF8\xB2\xE9\xD1\xAF";
inline constexpr const char* kDoNotGoOnWord = "\xB2\xBB\xD3\xC3\xC1\xCB";

// Why a file could not be written, in words: 磁盘空间不足 (no room), 没有写入权限 (no
// permission, a read-only file system), else 写入失败.
std::string WriteErrorWords(int error);

// Why a file could not be read, in words: 内存不足 (no memory), 没有读取权限 (no permission),
// 正被其他程序使用 (a lock another program holds), else 读取失败.
std::string ReadErrorWords(int error);

// The boxes name a file by its name alone where it is beside the program, and with `folder`
// (GBK, ending in "/") in front where the files live elsewhere (~/Pelmora of an installed
// program): the user finds them by what the box says.

// 以下文件未能保存，仍是原来的内容：, then a line per file not written: its name, "：" and why.
std::string SaveFailureText(const ExportOutcome& outcome, const std::string& folder = {});

// 查询记录无法写入（why）。查询照常进行，但程序意外退出时，未保存的结果将无法找回，请及时点击
// “保存查询结果”。
std::string JournalFailureText(int error);

// 上次的查询没有完成：共 N 个号码，其中 M 个已有状态，还剩 L 个没有状态（其中 K 个可能已扣费）。
// 是否继续查询剩下的号码？ (L = N - M; K of them were sent without an answer.)
std::string GoOnQuestionText(std::int64_t numbers, std::int64_t withStatus,
                             std::int64_t maybeCharged);

// A line per run brought back (上次未保存的查询结果已恢复到文件夹“folder”：共 N 个号码，其中 M 个
// 已有状态，其余的在该文件夹的“无结果.txt”中。), per journal moved aside (查询记录“name”已损坏，
// 无法恢复，已改名为“new name”。), per journal kept for the next start (查询记录“name”暂时无法读取
// （why），已保留，下次启动时将再试一次。) and per folder that could not be written
// (上次未保存的查询结果无法写入文件夹“folder”（why），下次启动时将再试一次。); empty when there
// is nothing to tell.
std::string RecoveryText(const JournalRecovery& recovery, const std::string& folder = {});

}  // namespace pelmora::checking
