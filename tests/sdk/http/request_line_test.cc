#include "http/request_line.h"

#include <gtest/gtest.h>

namespace cfg {
namespace {

TEST(DescribeRequest, NamesTheMethodAndTheUrlWithoutQueryOrUserInformation) {
  EXPECT_EQ(describeRequest("POST", "https://u:p@h/p?x=1"), "POST https://h/p");
}

}  // namespace
}  // namespace cfg
