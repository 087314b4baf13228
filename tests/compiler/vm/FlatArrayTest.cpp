// The flat array of the program's code and spans against a std::vector:
// seeded random sequences of appends (one element, a stretch, none),
// cut-backs and given-back growth room, over thousands of elements, so that
// the block is grown and shrunk many times. A failure prints the seed and
// the step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/vm/detail/FlatArray.h"

namespace {

using vmdetail::FlatArray;

template <class T>
void expectSame(const FlatArray<T>& array, const std::vector<T>& expected, const std::string& where) {
  ASSERT_EQ(array.size(), expected.size()) << where;
  ASSERT_GE(array.capacity(), array.size()) << where;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(array[i], expected[i]) << where << ", element " << i;
  }
}

TEST(FlatArray, FollowsAVectorThroughAppendsCutsAndShrinks) {
  for (const uint32_t seed : {1u, 2u, 3u}) {
    FlatArray<int32_t> array;
    std::vector<int32_t> expected;
    std::mt19937 random(seed);
    const auto pick = [&](uint32_t n) { return random() % n; };
    for (int step = 0; step < 3000; ++step) {
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      const uint32_t choice = pick(100);
      if (choice < 50) {
        const auto value = static_cast<int32_t>(random());
        array.push_back(value);
        expected.push_back(value);
      } else if (choice < 80) {
        std::vector<int32_t> values(pick(300));
        for (int32_t& value : values) {
          value = static_cast<int32_t>(random());
        }
        array.append(values.data(), values.size());
        expected.insert(expected.end(), values.begin(), values.end());
      } else if (choice < 92) {
        const std::size_t n =
            expected.size() - pick(static_cast<uint32_t>(std::min<std::size_t>(expected.size(), 50)) + 1);
        array.truncate(n);
        expected.resize(n);
      } else if (choice < 93) {
        array.truncate(0);
        expected.clear();
      } else {
        array.shrinkToFit();
        ASSERT_EQ(array.capacity(), array.size()) << where;
      }
      expectSame(array, expected, where);
      if (!expected.empty()) {
        ASSERT_EQ(array.back(), expected.back()) << where;
      }
    }
  }
}

TEST(FlatArray, ElementAccessAndItsBounds) {
  FlatArray<uint8_t> array;
  EXPECT_TRUE(array.empty());
  EXPECT_THROW(array.at(0), std::out_of_range);
  const uint8_t bytes[] = {3, 1, 4, 1, 5};
  array.append(bytes, 5);
  array.append(nullptr, 0);
  EXPECT_EQ(array.size(), 5u);
  EXPECT_EQ(array.at(4), 5);
  EXPECT_THROW(array.at(5), std::out_of_range);
  EXPECT_THROW(array.at(static_cast<std::size_t>(-1)), std::out_of_range);
  array.at(2) = 9;
  EXPECT_EQ(array[2], 9);
  array.pop_back();
  EXPECT_EQ(array.back(), 1);
  // A cut-back keeps the block; shrinking to nothing gives it back.
  array.truncate(0);
  EXPECT_GT(array.capacity(), 0u);
  array.shrinkToFit();
  EXPECT_EQ(array.capacity(), 0u);
  EXPECT_EQ(array.data(), nullptr);
  array.push_back(7);
  EXPECT_EQ(array.at(0), 7);
}

}  // namespace
