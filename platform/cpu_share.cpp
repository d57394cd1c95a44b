#include "platform/cpu_share.h"

#include <time.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace qm::platform {

namespace {

// The clock is a system call: read it once every so many steps.
constexpr std::size_t kStepsPerReading = 32;
// A run of fewer steps says too little of their cost to be averaged in.
constexpr std::size_t kStepsMeasured = 64;

// The files every part of each share covers.
struct Pools {
  std::mutex lock;
  std::map<double, std::size_t> files;
};
Pools& pools() {
  static auto* kept = new Pools;  // parts of static objects leave after this would
  return *kept;
}

bool pooled(double share) { return share > 0 && share < CpuShare::kWhole; }

}  // namespace

double PassPart::of(double share, std::size_t files) {
  Pools& p = pools();
  std::lock_guard hold(p.lock);
  if (pooled(share_)) {
    auto at = p.files.find(share_);
    if (at != p.files.end() && (at->second -= std::min(at->second, files_)) == 0) p.files.erase(at);
  }
  share_ = share;
  files_ = pooled(share) ? std::max<std::size_t>(files, 1) : 0;
  if (!pooled(share)) return share;
  const std::size_t all = p.files[share] += files_;
  return share * static_cast<double>(files_) / static_cast<double>(all);
}

std::chrono::nanoseconds round_latency(const CpuShare& share, std::size_t files) {
  const std::chrono::nanoseconds latency = share.latency(files);
  return latency.count() == 0 ? latency : std::max<std::chrono::nanoseconds>(latency, kRoundsApart);
}

std::int64_t thread_cpu_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

CpuShare::CpuShare(double share, std::chrono::nanoseconds least_step_cost)
    : share_(share), least_step_ns_(least_step_cost.count()), earned_at_(std::chrono::steady_clock::now()) {}

void CpuShare::set_share(double share) {
  if (share == share_) return;
  const auto regular = [](double s) { return s > 0 && s < kWhole; };
  if (regular(share) && regular(share_)) {
    earn();  // the time so far at the old share
    share_ = share;
    return;
  }
  share_ = share;
  credit_ns_ = 0;
  earned_at_ = std::chrono::steady_clock::now();
}

void CpuShare::earn() {
  const auto now = std::chrono::steady_clock::now();
  const double waited = static_cast<double>(std::chrono::nanoseconds(now - earned_at_).count());
  earned_at_ = now;
  if (share_ <= 0 || share_ >= kWhole) return;
  const double most = share_ * static_cast<double>(std::chrono::nanoseconds(kMostSaved).count());
  credit_ns_ = std::min(credit_ns_ + share_ * waited, most);
}

std::chrono::nanoseconds CpuShare::latency(std::size_t steps) const {
  if (share_ <= 0 || share_ >= kWhole) return std::chrono::nanoseconds(0);
  const std::int64_t cost = std::max(step_cost_ns_, least_step_ns_);
  return std::chrono::nanoseconds(
      static_cast<std::int64_t>(static_cast<double>(steps) * static_cast<double>(cost) / share_));
}

CpuShare::Run::Run(CpuShare& share) : share_(share), started_ns_(thread_cpu_ns()) { share_.earn(); }

bool CpuShare::Run::more() {
  if (out_ || share_.share_ <= 0) return false;
  if (share_.share_ < kWhole &&
      (static_cast<double>(steps_) * static_cast<double>(share_.least_step_ns_) >= share_.credit_ns_ ||
       (steps_ % kStepsPerReading == 0 && static_cast<double>(thread_cpu_ns() - started_ns_) >= share_.credit_ns_))) {
    out_ = true;
    return false;
  }
  ++steps_;
  return true;
}

CpuShare::Run::~Run() {
  const std::int64_t spent = std::max<std::int64_t>(thread_cpu_ns() - started_ns_, 0);
  share_.spent_ns_ += spent;
  const std::int64_t charged = std::max<std::int64_t>(spent, static_cast<std::int64_t>(steps_) * share_.least_step_ns_);
  if (share_.share_ < kWhole) share_.credit_ns_ -= static_cast<double>(charged);
  if (steps_ >= kStepsMeasured) {
    // A mean that moves a quarter of the way to each run's own.
    const std::int64_t cost = spent / static_cast<std::int64_t>(steps_);
    share_.step_cost_ns_ += (cost - share_.step_cost_ns_) / 4;
  }
}

}  // namespace qm::platform
