/*
 * Runs FinishRequest against two fake mail operations and checks its exit status and which of them
 * it called. The fakes take their return values from globals and record their calls in others, so
 * the loop sets all of these before each row.
 */
#include "server/run_driver.h"

#include <gtest/gtest.h>

namespace {

// What the fake mail operations return and saw.
ResultCode g_replyResult, g_reportResult;
int g_replies, g_reports;
ResultCode g_repliedCode;

ResultCode FakeReply(ResultCode code) {
  ++g_replies;
  g_repliedCode = code;
  return g_replyResult;
}

ResultCode FakeReport() {
  ++g_reports;
  return g_reportResult;
}

// The low byte of -25 is 231 and of -27 is 229; other final results end with 0. A report's result
// replaces the request's, so 32 with a report failing by -25 ends with 231.
TEST(FinishRequest, DecisionTable) {
  const struct {
    ResultCode result;
    bool reportPending;
    ResultCode replyResult, reportResult;
    bool replied, reported;
    int status;
  } cases[] = {
      {0, false, 0, 0, false, false, 0},
      {0, true, 0, 0, false, true, 0},
      {0, true, 0, -25, false, true, 231},
      {2, false, 0, 0, true, false, 0},
      {2, true, 0, 0, true, true, 0},
      {30, true, -25, 0, true, false, 231},  // no report after a failed reply
      {32, true, 0, -25, true, true, 231},
      {-25, true, 0, 0, false, false, 231},
      {-25, false, 0, 0, false, false, 231},
      {-27, true, 0, 0, false, false, 229},
      {-1, false, 0, 0, false, false, 0},
      {-1, true, 0, 0, false, true, 0},
      {-2, true, 0, -25, false, true, 231},
  };
  for (const auto& c : cases) {
    g_replyResult = c.replyResult;
    g_reportResult = c.reportResult;
    g_replies = g_reports = 0;
    // Zero is never a replied code, as only positive results get a reply.
    g_repliedCode = 0;
    int status = FinishRequest(c.result, c.reportPending, FakeReply, FakeReport);
    std::string input = "result " + std::to_string(c.result) + " report " +
                        std::to_string(c.reportPending) + " reply-> " +
                        std::to_string(c.replyResult) + " report-> " +
                        std::to_string(c.reportResult);
    // EXPECT lets the later rows run after a mismatch, and |input| tells which row failed.
    EXPECT_EQ(status, c.status) << input;
    EXPECT_EQ(g_replies, c.replied ? 1 : 0) << input;
    if (c.replied) {
      EXPECT_EQ(g_repliedCode, c.result) << input;
    }
    EXPECT_EQ(g_reports, c.reported ? 1 : 0) << input;
  }
}

}  // namespace
