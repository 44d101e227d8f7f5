// A container that a context made with CRYPT_NEWKEYSET and has not finished filling: an import
// makes the container, puts the key in it and sets its certificate, three changes that a kill may
// cut apart. While the context is alive it holds an exclusive flock on a marker file beside the
// container (<encoded name>.pending); the marker goes when the context sets a certificate or
// generates a key of its own, or is released. A marker that no one holds is the sign of a maker
// that died in the middle: the container is then treated as never made, and the next change of
// the folder removes it, unless its key already carries its certificate.
#ifndef CRYPTOAPI_SRC_PENDING_CONTAINER_H
#define CRYPTOAPI_SRC_PENDING_CONTAINER_H

#include <mutex>
#include <string>
#include <string_view>

namespace cryptoapi {

inline constexpr std::string_view kPendingSuffix = ".pending";

class PendingContainer {
 public:
  // Makes the marker `marker_path` and holds it; waits for a reader that is looking at an old
  // marker of that name. Throws PlatformError(CRYPT_E_FILE_ERROR) when it cannot be made.
  explicit PendingContainer(std::string marker_path);
  PendingContainer(const PendingContainer&) = delete;
  PendingContainer& operator=(const PendingContainer&) = delete;
  ~PendingContainer();

  // The container is finished (or its maker's own): the marker goes. Once is enough; later calls
  // do nothing.
  void Settle() noexcept;

 private:
  std::mutex mutex_;
  std::string marker_path_;
  int descriptor_;
};

// Whether the marker `marker_path` is there and held by no one: its maker died before the
// container was finished. False when there is no marker.
[[nodiscard]] bool IsAbandonedMarker(const std::string& marker_path);

}  // namespace cryptoapi

#endif  // CRYPTOAPI_SRC_PENDING_CONTAINER_H
