// What the container adapters share. The libraries that read disk containers are
// built alike: an opaque handle, an error object that any call may fill and the
// caller must free, reads at a byte offset that may deliver fewer bytes than asked,
// and a close followed by a free to let a handle go. VHD, VMDK and QCOW disks may
// also name a parent (or backing) disk that supplies what the child does not hold.
//
// Each adapter describes its library in a small struct of static functions
// (Handle, Error, Initialize, Open, Close, Free, Read, Sprint, FreeError) and gets
// from here, once: the error text, a handle opened read-only or a message saying
// why not, whole reads, and - for the chained formats - ChainedMedia, the media read
// through the opened disk with its parents behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/result.h"
#include "scan/container_media.h"

namespace mdfs {

template <typename Library>
struct ContainerLibrary {
  using Handle = typename Library::Handle;
  using Error = typename Library::Error;

  // The library's error text on one line; frees the error. "unknown error" when the
  // library said nothing.
  static std::string Take(Error*& e) {
    if (e == nullptr) return "unknown error";
    char text[2048] = {};
    Library::Sprint(e, text, sizeof text);
    Library::FreeError(&e);
    return OneLine(text);
  }

  // Lets go of an error nobody reports.
  static void Drop(Error*& e) {
    if (e != nullptr) Library::FreeError(&e);
  }

  // Opens path read-only. The error says "<path>: <library text>" when no handle
  // could be made and "<path>: <refused>: <library text>" when the library refused
  // the file.
  static Result<Handle*> OpenHandle(const std::string& path, const char* refused) {
    Error* e = nullptr;
    Handle* h = nullptr;
    if (Library::Initialize(&h, &e) != 1) return mdfs::Error{path + ": " + Take(e)};
    if (Library::Open(h, path.c_str(), &e) != 1) {
      Library::Free(&h);
      return mdfs::Error{path + ": " + refused + ": " + Take(e)};
    }
    return h;
  }

  static void CloseHandle(Handle*& h) {
    if (h == nullptr) return;
    Library::Close(h);
    Library::Free(&h);
  }

  // Reads out.size() bytes at offset, going on after short reads. False when the
  // library fails or delivers nothing.
  static bool ReadFully(Handle* h, std::int64_t offset, MutableByteSpan out) {
    std::size_t done = 0;
    while (done < out.size()) {
      Error* e = nullptr;
      const auto n = Library::Read(h, out.data() + done, out.size() - done, offset + static_cast<std::int64_t>(done), &e);
      Drop(e);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
};

// The media of a disk read through the opened file, its parents behind it (the
// child first: it refers to its parent, so it is let go first).
template <typename Library>
class ChainedMedia : public MediaReader {
 public:
  using Lib = ContainerLibrary<Library>;
  using Handle = typename Library::Handle;

  ~ChainedMedia() override {
    for (Handle*& h : chain_) Lib::CloseHandle(h);
  }
  std::int64_t MediaBytes() const override { return bytes_; }
  bool ReadAt(std::int64_t offset, MutableByteSpan out) override { return Lib::ReadFully(chain_.front(), offset, out); }

  // Opens path (refused: the words of the message when the library refuses it) and
  // puts it at the end of the chain.
  Status Append(const std::string& path, const char* refused) {
    Result<Handle*> h = Lib::OpenHandle(path, refused);
    if (!h) return h.error();
    chain_.push_back(*h);
    files_.push_back(path);
    return Status::Ok();
  }

  std::vector<Handle*> chain_;  // the opened disk, then its parents
  std::int64_t bytes_ = 0;
  using MediaReader::files_;
};

// Reads the parent name a child disk records (size bytes, as the library's size
// call gave it) through get_name(buffer, size, &error) and finds that file beside the
// child. The parent's path, or an error when the name cannot be read ("cannot read
// the <what> file name") or no such file lies beside the child ("the <what> <noun>
// <named> is missing (looked for <path>)").
template <typename Library, typename GetName>
Result<std::string> ParentBeside(const std::string& child_path, std::size_t size, GetName get_name, const char* what,
                                 const char* noun) {
  typename Library::Error* e = nullptr;
  std::vector<std::uint8_t> name(size + 1, 0);  // one more: the library's name need not end in a zero
  if (get_name(name.data(), size, &e) != 1) {
    return Error{child_path + ": cannot read the " + what + " file name: " + ContainerLibrary<Library>::Take(e)};
  }
  const std::string named(reinterpret_cast<const char*>(name.data()));
  const std::string parent = FileBesideContainer(child_path, named);
  if (!std::filesystem::is_regular_file(parent)) {
    return Error{child_path + ": the " + what + " " + noun + " " + named + " is missing (looked for " + parent + ")"};
  }
  return parent;
}

}  // namespace mdfs
