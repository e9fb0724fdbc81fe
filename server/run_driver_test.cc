#include "server/run_driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/dos_file.h"
#include "common/temp_dir_for_test.h"

namespace {

// The end of a request run against real mail files: which of the error
// reply and the report reach MAIL.IN, what the run's log line says of them,
// and the exit status, when either append fails (a failed write is cut
// back, so the message is not there).
TEST(FinishRequest, DecisionTable) {
  const struct {
    ResultCode result;
    bool reportPending;
    bool replyFails, reportFails;
    bool replied, reported;
    int status;
  } cases[] = {
      {0, false, false, false, false, false, 0},
      {0, true, false, false, false, true, 0},
      {0, true, false, true, false, false, 231},
      {2, false, false, false, true, false, 0},
      {2, true, false, false, true, true, 0},
      {30, true, true, false, false, false, 231},  // no report after a failed reply
      {32, true, false, true, true, false, 231},
      {-25, true, false, false, false, false, 231},
      {-25, false, false, false, false, false, 231},
      {-27, true, false, false, false, false, 229},
      {-1, false, false, false, false, false, 0},
      {-1, true, false, false, false, true, 0},
      {-2, true, false, true, false, false, 231},
  };
  for (const auto& c : cases) {
    const std::string input = "result " + std::to_string(c.result) + " report " +
                              std::to_string(c.reportPending) + " reply fails " +
                              std::to_string(c.replyFails) + " report fails " +
                              std::to_string(c.reportFails);
    TempDirForTest tmp;
    ServerConfig config;
    config.bbsCall = "TEST1";
    config.reportTo = "SYSOP";
    config.mailPath = tmp.Path("MAIL.IN");
    Request request;
    request.requesterCall = "USER1";
    request.requesterBbs = "TEST1";
    request.title = "FOO.ZIP";
    MailFiles mail(config.mailPath, 0);
    ASSERT_TRUE(mail.Select()) << input;
    // Each message is one write to MAIL.IN; the reply comes first.
    if (c.replyFails) InjectFault(FileOp::kWrite, 1, ENOSPC, "MAIL.IN");
    if (c.reportFails) InjectFault(FileOp::kWrite, c.result > 0 ? 2 : 1, ENOSPC, "MAIL.IN");
    RunRecord record;
    const int status = FinishRequest(c.result, c.reportPending ? "\nDone.\n" : "", request,
                                     config, mail, record);
    ClearFaults();
    EXPECT_EQ(status, c.status) << input;
    const std::string mailed = tmp.Get("MAIL.IN");
    // The message's first line; the mail file has its own line ends.
    std::string text = ResultText(c.result) + 1;
    const std::string reply = "Result : " + text.substr(0, text.find('\n'));
    EXPECT_EQ(mailed.find("Kovran Error.") != std::string::npos, c.replied) << input;
    if (c.replied) {
      EXPECT_NE(mailed.find(reply), std::string::npos) << input << "\n" << mailed;
    }
    EXPECT_EQ(mailed.find("Kovran Report.") != std::string::npos, c.reported) << input;
    const std::string line = record.Line(status);
    const bool replyTried = c.result > 0;
    const bool reportTried = c.reportPending && !c.replyFails && c.result != -25 &&
                             c.result != -27;
    const std::string replyPhrase = "error reply " + std::to_string(c.result) +
                                    (c.replied ? " mailed (" : " not mailed (");
    EXPECT_EQ(line.find(replyPhrase) != std::string::npos, replyTried)
        << input << "\n" << line;
    EXPECT_EQ(line.find(c.reported ? "report to SYSOP mailed" : "report to SYSOP not mailed") !=
                  std::string::npos,
              reportTried)
        << input << "\n" << line;
  }
}

}  // namespace
