// The failures of a sweep over many sizes and paths: the first few with their values, then only
// where, then only how many, so that a fault at every size still gives a report one can read.
#ifndef TZ_TESTS_SUPPORT_MISSES_H
#define TZ_TESTS_SUPPORT_MISSES_H

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace test_data {

class Misses {
 public:
  Misses() = default;
  Misses(const Misses&) = delete;
  Misses& operator=(const Misses&) = delete;
  ~Misses() {
    if (count_ > listed) ADD_FAILURE() << count_ << " failures in all; the first " << listed << " are listed";
  }

  // Records a failure at `where` unless ok; details() gives the values, asked for the first few.
  template <typename Details>
  void check(bool ok, const std::string& where, const Details& details) {
    if (ok) return;
    ++count_;
    if (count_ <= shown)
      ADD_FAILURE() << where << ": " << details();
    else if (count_ <= listed)
      ADD_FAILURE() << where;
  }

 private:
  static constexpr size_t shown = 3, listed = 60;
  size_t count_ = 0;
};

}  // namespace test_data

#endif
