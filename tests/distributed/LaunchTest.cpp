#include "distributed/Launch.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {
struct LaunchCase {
  const char* size;  // OMPI_COMM_WORLD_SIZE; null: unset
  const char* rank;  // OMPI_COMM_WORLD_RANK; null: unset
  std::optional<distributed::LaunchPlace> expected;
};

// A plain run must never be taken for a launched one (it would start MPI),
// and a launched one must find its place.
TEST(LaunchPlace, ReadsTheLaunchersVariablesAndNothingElse) {
  const LaunchCase cases[] = {
      {nullptr, nullptr, std::nullopt},
      {"3", nullptr, std::nullopt},
      {nullptr, "0", std::nullopt},
      {"3", "0", distributed::LaunchPlace{0, 3}},
      {"3", "2", distributed::LaunchPlace{2, 3}},
      {"1", "0", distributed::LaunchPlace{0, 1}},
      {"3", "3", std::nullopt},
      {"0", "0", std::nullopt},
      {"3", "-1", std::nullopt},
      {"3", "+1", std::nullopt},
      {"3", " 1", std::nullopt},
      {"3", "1x", std::nullopt},
      {"", "0", std::nullopt},
      {"99999999999", "0", std::nullopt},
  };
  for (const LaunchCase& c : cases) {
    std::map<std::string, const char*> variables;
    variables["OMPI_COMM_WORLD_SIZE"] = c.size;
    variables["OMPI_COMM_WORLD_RANK"] = c.rank;
    const auto place = distributed::launchPlace([&](const char* name) { return variables[name]; });
    const std::string input = std::string("size ") + (c.size ? c.size : "unset") + ", rank " + (c.rank ? c.rank : "unset");
    ASSERT_EQ(place.has_value(), c.expected.has_value()) << input;
    if (place) {
      EXPECT_EQ(place->rank, c.expected->rank) << input;
      EXPECT_EQ(place->size, c.expected->size) << input;
    }
  }
}
}  // namespace
