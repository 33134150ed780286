// The decode and listing runs for a program that links the driver (the Python module): the
// same runs as -dc and -t, their files and words returned instead of printed, and the exit
// code the run would end with. Each call is a run of its own; calls on different threads do
// not meet (each captures its own messages).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/exitcodes.hpp"
#include "driver/runs.hpp"
#include "vorn/codec.hpp"

namespace vorn::driver {

// What a run read: a file by its path, or text in memory (which must outlive the run).
struct libraryinput {
  bool inmemory = false;
  std::string path;
  std::string_view text;
};

// Bytes kept in one block that grows without being filled first: most of a run's time would
// otherwise go to clearing memory its data is about to cover.
class keptbytes {
 public:
  keptbytes() = default;
  keptbytes(keptbytes&& o) noexcept : data_(o.data_), size_(o.size_), room_(o.room_) {
    o.data_ = nullptr, o.size_ = o.room_ = 0;
  }
  keptbytes& operator=(keptbytes&& o) noexcept;
  ~keptbytes();
  // Room for at least `least` more bytes after those kept; throws std::bad_alloc.
  char* room(size_t least, size_t& got);
  void commit(size_t n) { size_ += n; }
  // Forgets the bytes, keeping the room for the next ones.
  void clear() { size_ = 0; }
  size_t size() const { return size_; }
  const char* data() const { return data_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0, room_ = 0;
};

struct libraryrun {
  std::vector<listedfile> files;  // listinput: each file the listing has, in its order
  // With keepbytes: every file's bytes one after the other, file i's from at[i] to at[i + 1].
  keptbytes bytes;
  std::vector<size_t> at;
  std::vector<std::string> made;   // extractinput: each file made, by its name in the folder
  exitcode code = exitcode::done;  // what the run would end with
  std::string messages;            // what it would have said, in order, on either stream
};

// What `vorn -t` lists for the input (with `m` as -d's letter would give it, or none), each
// file's bytes as well with keepbytes (what `vorn -dc` writes); nothing is created.
libraryrun listinput(const libraryinput& in, codec::method m, bool keepbytes);

// The same with keepbytes, each file handed to `take` with its bytes as soon as it has ended
// (not kept in the run's files): the block its bytes were decoded into is then used again for
// the next file, so only the largest file's room is ever held.
using filetaker = std::function<void(listedfile&& f, std::string_view bytes)>;
libraryrun listinput(const libraryinput& in, codec::method m, const filetaker& take);

// What `vorn -dc` does with the file at `path` in `folder` (empty: the current one), under p
// with keep: every file made there through the same placement and outputs.
libraryrun extractinput(const std::string& path, const std::string& folder, bool keep,
                        codec::method m);

}  // namespace vorn::driver
