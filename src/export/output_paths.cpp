/*
 * Decides where an export may write and turns table names into file stems. SafeFileStem escapes
 * and shortens a name, and UniqueFileStem makes it unique within the given set. CheckExportOutput
 * refuses any output that is a source file, lies in a fragment set's folder, or already exists
 * without force.
 */
#include "export/output_paths.h"

#include <filesystem>
#include <functional>

#include "core/output_file.h"

namespace mdfs {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxStemBytes = 200;

bool MustEscape(unsigned char u) {
  if (u < 0x20 || u == 0x7F) return true;
  switch (u) {
    case '/': case '\\': case '%': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

std::string Lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// The folders of the fragment set the page source reads, when it reads one: its
// files are 8196-byte page records (a head file and the page file).
bool InsideFragmentSet(const fs::path& target, const PageSource& source) {
  // A source with 8192-byte records is not treated as a fragment set, so no folder is refused
  // here.
  if (source.record_size == 8192) return false;
  auto inside = [&](const BinaryFile& f) {
    std::error_code ec;
    return f.is_open() && IsInsideFolder(target.string(), fs::absolute(f.path(), ec).parent_path().string());
  };
  if (inside(source.main_file)) return true;
  for (const BinaryFile& f : source.extra_files)
    if (inside(f)) return true;
  return false;
}

}  // namespace

std::string SafeFileStem(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto u = static_cast<unsigned char>(name[i]);
    // Escapes use upper-case hex, so "a/b" gives "a%2Fb". A "." is escaped only at the start, so
    // "..x" gives "%2E.x".
    if (MustEscape(u) || (i == 0 && u == '.')) {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    } else {
      out.push_back(static_cast<char>(u));
    }
  }
  if (out.empty()) out = "%";
  if (out.size() > kMaxStemBytes) {
    std::size_t cut = kMaxStemBytes;
    // Cut at a character boundary (not inside a UTF-8 sequence or a %XX escape).
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    if (cut >= 1 && out[cut - 1] == '%') cut -= 1;
    else if (cut >= 2 && out[cut - 2] == '%') cut -= 2;
    char hash[20];
    // The cut part is followed by "~" and at least 16 hex digits of the whole name's hash, so two
    // long names with the same first 200 bytes still get different stems unless their hashes
    // collide.
    std::snprintf(hash, sizeof hash, "~%016zx", std::hash<std::string>{}(name));
    out = out.substr(0, cut) + hash;
  }
  return out;
}

std::string UniqueFileStem(const std::string& table_name, std::set<std::string>& taken) {
  const std::string stem = SafeFileStem(table_name);
  std::string candidate = stem;
  // Case is ignored only through the lowercased copies kept in taken; the returned stem keeps its
  // case, so Artist after artist gives Artist~2.
  for (int n = 2; !taken.insert(Lower(candidate)).second; ++n) candidate = stem + "~" + std::to_string(n);
  return candidate;
}

bool IsSourceFile(const std::string& path, const PageSource& source) {
  if (source.main_file.is_open() && source.main_file.IsFile(path)) return true;
  for (const BinaryFile& f : source.extra_files)
    if (f.is_open() && f.IsFile(path)) return true;
  return false;
}

Status CheckExportOutput(const std::string& path, bool folder_output, bool force, const PageSource& source) {
  if (path.empty()) return Error{"没有给出输出路径"};
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  const bool exists = fs::exists(st);
  // This check comes before the existence test, so force never lets an export write onto a file it
  // reads.
  if (IsSourceFile(path, source)) return Error{path + "是本次导出读取的文件,请换一个输出"};
  // For a folder, a name inside it is tested, so a folder that is itself a fragment set's folder
  // is caught.
  if (InsideFragmentSet(fs::path(path) / (folder_output ? "x" : ""), source))
    return Error{path + "在正在读取的碎片集的文件夹中,请换一个磁盘或文件夹"};
  if (exists) {
    if (folder_output && !fs::is_directory(st)) return Error{path + "已存在且不是文件夹"};
    if (!folder_output && fs::is_directory(st)) return Error{path + "是文件夹,请给出文件名"};
    if (!force) return Error{path + "已存在,请换一个名字,或加--force替换它"};
  }
  return Status::Ok();
}

}  // namespace mdfs
