/*
 * Stores the login account and password as the "user" and "pwd" keys of one profile section, in a
 * file inside a given directory. Each read and write goes through platform::ReadProfileString or
 * WriteProfileString.
 */
#include "login/configfile.h"

#include "platform/profile.h"

#include <utility>

namespace pelmora::login {

namespace {

constexpr char kFileName[] = "配置";  // in the file system's encoding (UTF-8), like every name
constexpr std::string_view kSection = "\xC5\xE4\xD6\xC3";  // 配置 in GBK
constexpr std::string_view kUserKey = "user";
constexpr std::string_view kPasswordKey = "pwd";

}  // namespace

ConfigFile::ConfigFile(platform::NativePath directory) : directory_(std::move(directory)) {}

// Built from directory_ on every call, so reads and writes always use the same path.
platform::NativePath ConfigFile::Path() const { return directory_ / QString::fromUtf8(kFileName); }

std::string ConfigFile::ReadUser() const {
  return platform::ReadProfileString(Path(), kSection, kUserKey);
}

std::string ConfigFile::ReadPassword() const {
  return platform::ReadProfileString(Path(), kSection, kPasswordKey);
}

bool ConfigFile::WriteUser(std::string_view user) const {
  return platform::WriteProfileString(Path(), kSection, kUserKey, user, true);
}

bool ConfigFile::WritePassword(std::string_view password) const {
  return platform::WriteProfileString(Path(), kSection, kPasswordKey, password, true);
}

}  // namespace pelmora::login
