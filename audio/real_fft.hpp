#pragma once
// Transforms of real signals of one fixed length, for the echo canceller's
// parts. The plans are made when it is made; a transform neither allocates
// nor locks, and any thread may run one.
#include <complex>
#include <cstddef>
#include <span>

namespace zun::audio {

class RealFft {
 public:
  // Throws zun::Error when the library cannot plan the length.
  explicit RealFft(std::size_t length);
  ~RealFft();
  RealFft(RealFft&& other) noexcept;
  RealFft& operator=(RealFft&& other) noexcept;
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  std::size_t length() const { return length_; }
  std::size_t bins() const { return length_ / 2 + 1; }

  // time: length() samples; spectrum: bins() values.
  void forward(std::span<const float> time, std::span<std::complex<float>> spectrum) const;
  // Unscaled: the result is length() times the signal forward() was given.
  void inverse(std::span<const std::complex<float>> spectrum, std::span<float> time) const;

 private:
  void release();

  std::size_t length_ = 0;
  void* forward_ = nullptr;  // the library's plans
  void* inverse_ = nullptr;
};

}  // namespace zun::audio
