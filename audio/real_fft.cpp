/*
 * Wraps a forward and an inverse FFTW plan of one length. The constructor plans on scratch arrays
 * under a process-wide lock, and the transforms later run those plans on the caller's arrays
 * without it. Moving hands the plans over and leaves the source empty.
 */
#include "audio/real_fft.hpp"

#include <fftw3.h>

#include <mutex>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace zun::audio {
namespace {

// Making and destroying plans are the parts of the library that are not
// thread-safe, and two audio sessions' cancellers may be made at once.
std::mutex& planning() {
  static std::mutex shared;
  return shared;
}

// Estimating avoids timing trial transforms. The unaligned flag lets a plan run on arrays aligned
// differently from the scratch ones it was made with.
constexpr unsigned kFlags = FFTW_ESTIMATE | FFTW_UNALIGNED;

}  // namespace

RealFft::RealFft(std::size_t length) : length_(length) {
  std::vector<float> time(length);
  std::vector<std::complex<float>> spectrum(bins());
  auto* bins_data = reinterpret_cast<fftwf_complex*>(spectrum.data());
  const std::lock_guard lock(planning());
  forward_ = fftwf_plan_dft_r2c_1d(static_cast<int>(length), time.data(), bins_data, kFlags);
  // A complex-to-real transform may overwrite its input by default; inverse() takes a const span
  // and relies on this flag.
  inverse_ = fftwf_plan_dft_c2r_1d(static_cast<int>(length), bins_data, time.data(), kFlags | FFTW_PRESERVE_INPUT);
  if (forward_ == nullptr || inverse_ == nullptr) {
    // The destructor does not run when a constructor throws, so a plan that was made is destroyed
    // here.
    if (forward_ != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
    if (inverse_ != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_));
    throw Error("echo canceller unavailable");
  }
}

void RealFft::release() {
  // A moved-from object returns here without taking the lock.
  if (forward_ == nullptr && inverse_ == nullptr) return;
  const std::lock_guard lock(planning());
  if (forward_ != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(forward_));
  if (inverse_ != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(inverse_));
  forward_ = inverse_ = nullptr;
}

RealFft::~RealFft() { release(); }

RealFft::RealFft(RealFft&& other) noexcept
    : length_(other.length_), forward_(std::exchange(other.forward_, nullptr)), inverse_(std::exchange(other.inverse_, nullptr)) {}

RealFft& RealFft::operator=(RealFft&& other) noexcept {
  if (this != &other) {
    // Its own plans go first, or the assignments below would leak them.
    release();
    length_ = other.length_;
    forward_ = std::exchange(other.forward_, nullptr);
    inverse_ = std::exchange(other.inverse_, nullptr);
  }
  return *this;
}

void RealFft::forward(std::span<const float> time, std::span<std::complex<float>> spectrum) const {
  // The plan was made out of place with these flags: the library reads the
  // input only.
  fftwf_execute_dft_r2c(static_cast<fftwf_plan>(forward_), const_cast<float*>(time.data()),
                        reinterpret_cast<fftwf_complex*>(spectrum.data()));
}

void RealFft::inverse(std::span<const std::complex<float>> spectrum, std::span<float> time) const {
  fftwf_execute_dft_c2r(static_cast<fftwf_plan>(inverse_),
                        reinterpret_cast<fftwf_complex*>(const_cast<std::complex<float>*>(spectrum.data())), time.data());
}

}  // namespace zun::audio
