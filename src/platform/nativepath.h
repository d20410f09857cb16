#pragma once
// File paths as the file system spells them. On this platform a name is a run of bytes (other
// than "/" and NUL) that need not be valid in any encoding, so a path taken from the platform is
// kept as those bytes and given back to the file system unchanged. Text conversions (to a QString
// for the toolkit, to code page 936 for the client's own texts) happen only where a path is shown
// or joined into a text, never on the way to opening a file.

#include <QString>
#include <string>
#include <string_view>

class QUrl;

namespace pelmora::platform {

class NativePath {
 public:
  NativePath() = default;
  // A path the toolkit handed over; Qt's own file functions spell it the same way. Implicit, so
  // that a QString path goes wherever a path is asked for.
  NativePath(const QString& path);
  // A path exactly as the file system spells it.
  static NativePath FromBytes(std::string bytes);
  // The local file a URL names, taken byte for byte from its percent-encoding (a file URL can
  // name any file, also one whose name is not valid UTF-8); empty for anything but a file URL.
  static NativePath FromUrl(const QUrl& url);
  // A path text in code page 936, spelled for the file system.
  static NativePath FromGbk(std::string_view text);

  const std::string& bytes() const { return bytes_; }
  bool empty() const { return bytes_.empty(); }
  // Whether the file system can be handed this path at all (a NUL would cut it short).
  bool usable() const { return !bytes_.empty() && bytes_.find('\0') == std::string::npos; }

  // `name` (one file name) in the directory this path names.
  NativePath operator/(const QString& name) const;
  // The folder that holds what this path names: all before its last "/", "/" for a path right
  // under the root, "." for a bare name.
  NativePath Parent() const;
  // The last part of the path, after its last "/" (empty when it ends in "/").
  std::string Name() const;

  // For the toolkit and for display; bytes that are not valid in the locale's encoding become
  // U+FFFD, so the QString may name another file than this path.
  QString ToQString() const;
  // The path text in code page 936; characters the code page cannot hold become "?".
  std::string ToGbk() const;

  friend bool operator==(const NativePath&, const NativePath&) = default;

 private:
  std::string bytes_;
};

}  // namespace pelmora::platform
