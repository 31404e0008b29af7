// The copy beside the reading: a thread writes the file's bytes, the edited lines in place
// of theirs, up to where the reading has settled them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "conversion/io/file_io.h"

namespace vexmora::patch_internal {

// A line of the file replaced in the output.
struct Edit {
  std::uint64_t offset;
  std::size_t length;
  std::string text;
};

class EditedCopy {
 public:
  // Opens `path` and a file beside `output_path`, and starts copying; the header block is
  // `header` where it is set.
  EditedCopy(const std::string& path, const std::string& output_path, const std::optional<std::string>& header);
  // Stops the copy where Finish was not called: the output is never put in place.
  ~EditedCopy();
  EditedCopy(const EditedCopy&) = delete;
  EditedCopy& operator=(const EditedCopy&) = delete;

  // The reading has settled every line before `offset`: the copy may go on to it, a stretch
  // at a time.
  void Settled(std::uint64_t offset);
  // An edit, by offset after every one before it; with many waiting, the reading waits for
  // the copy to catch up.
  void Hand(Edit edit);
  // The reading is over: the copy goes to the end of the file, and a failure of it is thrown.
  void Finish();
  // Bytes of the text copied so far, for the progress.
  std::uint64_t copied() const noexcept { return copied_.load(std::memory_order_relaxed); }

  // Once finished: the file read is closed, and the output put in place.
  void CloseInput() { input_.Close(); }
  void Commit() { output_.Commit(); }

 private:
  // Ends the copy: once the reading is over, or at once where it failed.
  void Stop(bool failed);

  // ---- the copy's thread
  // What the reading has settled since the copy last looked.
  struct Turn {
    bool stop = false;  // the reading failed: the copy ends at once
    bool done = false;  // the reading is over: the copy goes to the end
    std::uint64_t until = 0;
  };

  // Where the copy stands in the input: the thread's alone, and on its stack, apart from
  // what the reading touches.
  struct Place {
    CopyingReader ahead;
    std::uint64_t at = 0;
  };

  void Write() noexcept;
  void CopyAll();
  // Waits for the reading to settle more than `at`, and takes the edits it settled.
  Turn TakeSettled(std::uint64_t at, std::uint64_t size, std::vector<Edit>& edits);
  // What stays is copied a stretch at a time, for the progress.
  void CopyTo(Place& place, std::uint64_t end);

  InputFile input_;
  TempFile output_;
  const std::optional<std::string>& header_;

  // Shared with the reading: under mutex_, but for the count copied, read as it moves, and
  // the failure, read once the thread is joined.
  std::mutex mutex_;
  std::condition_variable settled_;
  std::condition_variable drained_;
  std::uint64_t safe_ = 0;
  bool read_done_ = false;
  bool stop_ = false;
  bool writer_done_ = false;
  std::deque<Edit> edits_;
  std::exception_ptr write_failure_;
  std::atomic<std::uint64_t> copied_{0};

  std::thread writer_;  // last: it starts once the rest is made
};

}  // namespace vexmora::patch_internal
