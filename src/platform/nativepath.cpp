/*
 * Keeps a path as the raw bytes the file system uses. QStrings go in through QFile::encodeName and
 * come out through decodeName, while FromBytes sets the bytes unchanged. Joining and splitting
 * look only at "/" bytes, so a name that is not valid text keeps every byte.
 */
#include "platform/nativepath.h"

#include "platform/codepage.h"

#include <QByteArray>
#include <QFile>
#include <QUrl>

#include <utility>

namespace pelmora::platform {

namespace {

std::string Bytes(const QByteArray& b) { return std::string(b.constData(), size_t(b.size())); }

}  // namespace

NativePath::NativePath(const QString& path) : bytes_(Bytes(QFile::encodeName(path))) {}

NativePath NativePath::FromBytes(std::string bytes) {
  NativePath path;
  path.bytes_ = std::move(bytes);
  return path;
}

NativePath NativePath::FromUrl(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  // The encoded form keeps every byte of the name; decoding to a QString would turn bytes that
  // are not UTF-8 into U+FFFD.
  std::string bytes =
      Bytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
  // A file URL with no path, such as "file:", gives the empty path.
  if (bytes.empty()) return {};
  const QString host = url.host();
  if (!host.isEmpty()) bytes = "//" + Bytes(QFile::encodeName(host)) + bytes;
  return FromBytes(std::move(bytes));
}

NativePath NativePath::FromGbk(std::string_view text) { return NativePath(GbkToQString(text)); }

NativePath NativePath::operator/(const QString& name) const {
  std::string joined = bytes_;
  // The slash is added only when missing: "/tmp" and "/tmp/" both join "x" into "/tmp/x", and an
  // empty path gives "/x".
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += Bytes(QFile::encodeName(name));
  return FromBytes(std::move(joined));
}

NativePath NativePath::Parent() const {
  const std::size_t slash = bytes_.rfind('/');
  if (slash == std::string::npos) return FromBytes(".");
  // "/etc" gives "/" because its only slash is at 0, and "a/b" gives "a". A trailing slash counts
  // as the last one, so "a/b/" gives "a/b".
  return FromBytes(slash == 0 ? std::string("/") : bytes_.substr(0, slash));
}

std::string NativePath::Name() const {
  const std::size_t slash = bytes_.rfind('/');
  return slash == std::string::npos ? bytes_ : bytes_.substr(slash + 1);
}

QString NativePath::ToQString() const {
  return QFile::decodeName(QByteArray(bytes_.data(), qsizetype(bytes_.size())));
}

std::string NativePath::ToGbk() const { return QStringToGbk(ToQString()); }

}  // namespace pelmora::platform
