// A caller buffer that touches an inaccessible page: its last byte lies right before the page
// (or its first byte right after it), so a call that reads or writes one byte beyond the buffer
// faults at once instead of going unseen. The buffer starts filled with a canary pattern, so
// that bytes a call was not meant to write can be checked afterwards.
#ifndef QLSIGN_TESTS_ROBUSTNESS_GUARD_PAGE_BUFFER_H
#define QLSIGN_TESTS_ROBUSTNESS_GUARD_PAGE_BUFFER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace qlsign::test {

enum class GuardSide {
  kAfter,   // the page follows the buffer: overruns fault
  kBefore,  // the page precedes the buffer: underruns fault
};

inline constexpr std::uint8_t kCanary = 0xC5;

class GuardPageBuffer {
 public:
  explicit GuardPageBuffer(std::size_t size, GuardSide side = GuardSide::kAfter) : size_(size) {
    const std::size_t page = PageSize();
    const std::size_t dataPages = (size + page - 1) / page;
    length_ = (dataPages + 1) * page;
    region_ = static_cast<std::uint8_t*>(Map(length_));
    std::uint8_t* guard = side == GuardSide::kAfter ? region_ + dataPages * page : region_;
    Protect(guard, page);
    data_ = side == GuardSide::kAfter ? guard - size : guard + page;
    std::memset(data_, kCanary, size_);
  }

  // Bytes at the buffer's start; the rest keeps the canary.
  GuardPageBuffer(const std::vector<std::uint8_t>& bytes, GuardSide side = GuardSide::kAfter)
      : GuardPageBuffer(bytes.size(), side) {
    std::copy(bytes.begin(), bytes.end(), data_);
  }

  GuardPageBuffer(const GuardPageBuffer&) = delete;
  GuardPageBuffer& operator=(const GuardPageBuffer&) = delete;
  ~GuardPageBuffer() { Unmap(region_, length_); }

  [[nodiscard]] std::uint8_t* data() const noexcept { return data_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }

  // The buffer as an array of T (wide characters, lengths), for buffers whose size is a multiple
  // of sizeof(T). With the page after it, the last T ends at the page.
  template <class T>
  [[nodiscard]] T* As() const noexcept {
    return reinterpret_cast<T*>(data_);
  }

  // Whether bytes [from, to) still hold the canary: nothing was written there.
  [[nodiscard]] bool Untouched(std::size_t from, std::size_t to) const noexcept {
    return std::all_of(data_ + std::min(from, size_), data_ + std::min(to, size_),
                       [](std::uint8_t b) { return b == kCanary; });
  }
  [[nodiscard]] bool Untouched() const noexcept { return Untouched(0, size_); }

  [[nodiscard]] std::vector<std::uint8_t> Bytes() const { return {data_, data_ + size_}; }

 private:
#ifdef _WIN32
  static std::size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
  }
  static void* Map(std::size_t length) {
    void* region = VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (region == nullptr) throw std::bad_alloc();
    return region;
  }
  static void Protect(void* page, std::size_t length) {
    DWORD previous = 0;
    if (!VirtualProtect(page, length, PAGE_NOACCESS, &previous)) throw std::bad_alloc();
  }
  static void Unmap(void* region, std::size_t) {
    VirtualFree(region, 0, MEM_RELEASE);
  }
#else
  static std::size_t PageSize() {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  }
  static void* Map(std::size_t length) {
    void* region =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) throw std::bad_alloc();
    return region;
  }
  static void Protect(void* page, std::size_t length) {
    if (mprotect(page, length, PROT_NONE) != 0) throw std::bad_alloc();
  }
  static void Unmap(void* region, std::size_t length) {
    munmap(region, length);
  }
#endif

  std::size_t size_;
  std::size_t length_ = 0;
  std::uint8_t* region_ = nullptr;
  std::uint8_t* data_ = nullptr;
};

}  // namespace qlsign::test

#endif  // QLSIGN_TESTS_ROBUSTNESS_GUARD_PAGE_BUFFER_H
