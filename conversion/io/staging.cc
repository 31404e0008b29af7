// The record of every named temporary, for an interrupt: fixed records of atomics that a
// signal handler reads without allocating or locking.
#include <atomic>
#include <cstring>
#include <thread>

#include "conversion/io/file_io_native.h"

namespace vexmora::staging {
namespace {

constexpr int kRecords = 8;
constexpr std::size_t kChunkSize = 8192;
constexpr std::size_t kChunks = 2048;  // 16 million temporaries a record
constexpr std::size_t kMaxPrefix = 4096;

struct Record {
  std::atomic<bool> claimed{false};
  std::atomic<bool> armed{false};
  char prefix[kMaxPrefix];
  std::atomic<std::size_t> count{0};
  std::atomic<std::atomic<std::uint64_t>*> chunks[kChunks];
};

Record g_records[kRecords];
// Interrupt handlers reading the records: a record's memory is freed only when none is.
std::atomic<int> g_readers{0};

}  // namespace

int Open(const std::string& prefix) noexcept {
  if (prefix.size() >= kMaxPrefix) return -1;
  for (int i = 0; i < kRecords; ++i) {
    Record& record = g_records[i];
    bool free = false;
    if (!record.claimed.compare_exchange_strong(free, true)) continue;
    std::memcpy(record.prefix, prefix.c_str(), prefix.size() + 1);
    record.count.store(0);
    record.armed.store(true);
    return i;
  }
  return -1;
}

bool Add(int index, std::uint64_t number) {
  if (index < 0) return false;
  Record& record = g_records[index];
  const std::size_t at = record.count.load();
  if (at / kChunkSize >= kChunks) return false;
  std::atomic<std::uint64_t>* chunk = record.chunks[at / kChunkSize].load();
  if (chunk == nullptr) {
    chunk = new std::atomic<std::uint64_t>[kChunkSize];
    record.chunks[at / kChunkSize].store(chunk);
  }
  chunk[at % kChunkSize].store(number);
  record.count.store(at + 1);
  return true;
}

void DropLast(int index) noexcept {
  if (index < 0) return;
  Record& record = g_records[index];
  if (const std::size_t count = record.count.load(); count > 0) record.count.store(count - 1);
}

void Close(int index) noexcept {
  if (index < 0) return;
  Record& record = g_records[index];
  record.armed.store(false);
  // A handler that saw the record armed may be reading it still: it ends the process.
  while (g_readers.load() > 0) std::this_thread::yield();
  for (auto& slot : record.chunks) delete[] slot.exchange(nullptr);
  record.count.store(0);
  record.claimed.store(false);
}

void RemoveAll(void (*remove)(const char* path) noexcept) noexcept {
  g_readers.fetch_add(1);
  char path[kMaxPrefix + kTempNameSize];
  for (Record& record : g_records) {
    if (!record.armed.load()) continue;
    std::size_t length = 0;
    while (record.prefix[length] != '\0') ++length;
    std::memcpy(path, record.prefix, length);
    const std::size_t count = record.count.load();
    for (std::size_t i = 0; i < count; ++i) {
      const std::atomic<std::uint64_t>* chunk = record.chunks[i / kChunkSize].load();
      if (chunk == nullptr) break;
      FormatTempName(chunk[i % kChunkSize].load(), path + length);
      remove(path);
    }
  }
  g_readers.fetch_sub(1);
}

}  // namespace vexmora::staging
