// Tests of the document fetches against the loopback server: bodies whatever the status, the
// report, the scheme rule, the path of a bare host, NUL cuts and broken UTF-8, the headers every
// request sends (the media stream's too), authentication, time-outs, cancelling, redirects and
// servers that misbehave; and the query encoder.
#include "http_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "http_stream.h"
#include "icy_server.h"

namespace {

using net::FetchReport;
using testsupport::IcyRoute;
using testsupport::IcyServer;
using Clock = std::chrono::steady_clock;

constexpr const char* kUnsupported = "Unsupported URL scheme (expected http:// or https://)";

// A document served once with its length.
IcyRoute Doc(std::string body, std::string type = "text/plain; charset=utf-8") {
  IcyRoute r;
  r.kind = IcyRoute::Kind::Http;
  r.live = false;
  r.payload = std::move(body);
  r.content_type = std::move(type);
  return r;
}

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

class HttpFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    ASSERT_TRUE(server_.ok());
    net::SetDefaultFetchTimeouts({2000, 4000});
  }
  void TearDown() override { net::SetDefaultFetchTimeouts(net::FetchTimeouts{}); }

  IcyServer server_;
};

TEST(HttpFetchDefaults, TimeOutsAreFiveAndTwentySeconds) {
  const net::FetchTimeouts t = net::DefaultFetchTimeouts();
  EXPECT_EQ(t.connect_ms, 5000);
  EXPECT_EQ(t.total_ms, 20000);
}

TEST_F(HttpFetchTest, BodyAndReport) {
  const std::string body = "Caf\xC3\xA9 " + std::string(1000, 'x');
  server_.SetRoute("/doc", Doc(body));
  FetchReport report;
  EXPECT_EQ(net::HttpGetReported(server_.Url("/doc"), &report), body);
  EXPECT_EQ(report.status, 200u);
  EXPECT_EQ(report.error_code, 0u);
  EXPECT_EQ(report.error_text, "");
  EXPECT_EQ(report.bytes_received, body.size());
  EXPECT_EQ(report.preview, body.substr(0, 400));
  EXPECT_EQ(net::HttpGetText(server_.Url("/doc")), body);
  EXPECT_EQ(net::HttpGetReported(server_.Url("/doc")), body);  // no report asked
}

// An error status is not a failure of the fetch: the body comes back with its status.
TEST_F(HttpFetchTest, NotFoundBodyComesBackWithItsStatus) {
  IcyRoute missing;
  missing.kind = IcyRoute::Kind::NotFound;
  missing.payload = "{\"error\":\"no such station\"}";
  missing.content_type = "application/json";
  server_.SetRoute("/gone", missing);
  FetchReport report;
  EXPECT_EQ(net::HttpGetReported(server_.Url("/gone"), &report), missing.payload);
  EXPECT_EQ(report.status, 404u);
  EXPECT_EQ(report.error_code, 0u);
  EXPECT_EQ(report.error_text, "");
  EXPECT_EQ(net::HttpGetText(server_.Url("/gone")), missing.payload);
}

// Only "https://" and "http://" as written; the plain fetch takes the scheme in any case.
TEST_F(HttpFetchTest, ReportedFetchRefusesOtherSchemesWithoutTouchingTheNetwork) {
  server_.SetRoute("/doc", Doc("ok"));
  const std::string rest = server_.Url("/doc").substr(4);  // "://127.0.0.1:PORT/doc"
  for (const std::string& url : {"HTTP" + rest, "Http" + rest, "HTTPS" + rest, "ftp" + rest,
                                 std::string("/doc"), std::string()}) {
    SCOPED_TRACE(url);
    FetchReport report;
    report.status = 7;  // every field is set afresh
    EXPECT_EQ(net::HttpGetReported(url, &report), "");
    EXPECT_EQ(report.error_text, kUnsupported);
    EXPECT_EQ(report.status, 0u);
    EXPECT_EQ(report.error_code, 0u);
    EXPECT_EQ(net::HttpGetAuthenticated(url, "u", "p", &report), "");
    EXPECT_EQ(report.error_text, kUnsupported);
  }
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(net::HttpGetText("HTTP" + rest), "ok");
  EXPECT_EQ(net::HttpGetText("ftp" + rest), "");
}

TEST_F(HttpFetchTest, BareHostRequestsTheRootAndThePortIsHonoured) {
  server_.SetRoute("/", Doc("root"));
  server_.SetRoute("/q", Doc("query"));
  EXPECT_EQ(net::HttpGetReported("http://127.0.0.1:" + std::to_string(server_.port())), "root");
  EXPECT_EQ(net::HttpGetReported(server_.Url("/q?a=1&b=%20x")), "query");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].request_line, "GET / HTTP/1.1");
  EXPECT_EQ(requests[1].request_line, "GET /q?a=1&b=%20x HTTP/1.1");
}

// The text ends at the first NUL; ill-formed UTF-8 becomes U+FFFD, one for each longest part
// that could have begun a character.
TEST_F(HttpFetchTest, BodiesAreCutAtNulAndBrokenUtf8IsReplaced) {
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    std::string body, text;
  } cases[] = {
      {std::string("abc\0def", 7), "abc"},
      {std::string("\0abc", 4), ""},
      {"a\xFF"
       "b",
       "a" + R + "b"},
      {"\xC0\x80", R + R},                  // overlong NUL
      {"\xE0\x80\x80", R + R + R},          // overlong, second byte out of range
      {"\xED\xA0\x80", R + R + R},          // a surrogate
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
      {"x\xF0\x9F\x98", "x" + R},           // cut short at the end
      {"\xE2\x82"
       "A",
       R + "A"},                                                   // cut short before ASCII
      {"\xF0\x9F\x98\x80 \xC3\xA9", "\xF0\x9F\x98\x80 \xC3\xA9"},  // well-formed, kept
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const std::string path = "/b" + std::to_string(i);
    server_.SetRoute(path, Doc(cases[i].body));
    FetchReport report;
    EXPECT_EQ(net::HttpGetReported(server_.Url(path), &report), cases[i].text);
    EXPECT_EQ(report.bytes_received, cases[i].body.size());
    EXPECT_EQ(net::HttpGetText(server_.Url(path)), cases[i].text);
  }
}

// Every request, documents and media streams alike, names the program and asks for no cache.
TEST_F(HttpFetchTest, AgentAndNoCacheHeadersOnEveryRequest) {
  server_.SetRoute("/doc", Doc("ok"));
  server_.SetRoute("/live", IcyRoute{});
  net::HttpGetText(server_.Url("/doc"));
  net::HttpGetText(server_.Url("/doc"), "Accept: application/json\r\nX-Extra: 1\r\n");
  net::HttpGetReported(server_.Url("/doc"));
  net::HttpGetAuthenticated(server_.Url("/doc"), "u", "p");
  net::HttpStreamOptions opts;  // no agent of its own: the program's
  opts.timeout_ms = 3000;
  net::HttpError error;
  auto stream = net::HttpStream::Open(server_.Url("/live"), opts, nullptr, &error);
  ASSERT_TRUE(stream) << net::HttpErrorName(error);
  stream.reset();

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const auto& r : requests) {
    SCOPED_TRACE(r.request_line);
    EXPECT_EQ(r.headers.at("user-agent"), "Sonderlane/1.0");
    EXPECT_EQ(r.headers.at("cache-control"), "no-cache");
    EXPECT_EQ(r.headers.at("pragma"), "no-cache");
  }
  EXPECT_EQ(requests[0].headers.at("accept"), "*/*");
  EXPECT_EQ(requests[1].headers.at("accept"), "application/json");  // the caller's, alone
  EXPECT_EQ(requests[1].headers.at("x-extra"), "1");
  EXPECT_EQ(requests[4].headers.at("icy-metadata"), "1");
}

TEST_F(HttpFetchTest, CredentialsAreSentWhenEitherIsGiven) {
  server_.SetRoute("/feed", Doc("<rss/>"));
  net::HttpGetAuthenticated(server_.Url("/feed"), "", "secret");
  net::HttpGetAuthenticated(server_.Url("/feed"), "user", "pw");
  net::HttpGetAuthenticated(server_.Url("/feed"), "user", "");
  net::HttpGetAuthenticated(server_.Url("/feed"), "", "");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].headers.at("authorization"), "Basic OnNlY3JldA==");  // ":secret"
  EXPECT_EQ(requests[1].headers.at("authorization"), "Basic dXNlcjpwdw==");  // "user:pw"
  EXPECT_EQ(requests[2].headers.at("authorization"), "Basic dXNlcjo=");      // "user:"
  EXPECT_EQ(requests[3].headers.count("authorization"), 0u);
}

// A server that takes the connection and never answers: the total time-out ends the fetch with
// libcurl's reason.
TEST_F(HttpFetchTest, SilentServerEndsAtTheTimeOutWithAClearReason) {
  IcyRoute silent;
  silent.kind = IcyRoute::Kind::Silent;
  server_.SetRoute("/silent", silent);
  net::SetDefaultFetchTimeouts({1000, 1200});
  const auto start = Clock::now();
  FetchReport report;
  EXPECT_EQ(net::HttpGetReported(server_.Url("/silent"), &report), "");
  EXPECT_LT(SecondsSince(start), 10.0);
  EXPECT_EQ(report.status, 0u);
  EXPECT_EQ(report.error_code, 28u);  // CURLE_OPERATION_TIMEDOUT
  EXPECT_NE(report.error_text.find("timed out"), std::string::npos) << report.error_text;
  EXPECT_EQ(net::HttpGetText(server_.Url("/silent")), "");
}

TEST_F(HttpFetchTest, RefusedConnectionAndGarbageAreReported) {
  IcyServer closed;
  const std::string dead = closed.Url("/x");
  closed.Stop();
  FetchReport report;
  EXPECT_EQ(net::HttpGetReported(dead, &report), "");
  EXPECT_EQ(report.status, 0u);
  EXPECT_EQ(report.error_code, 7u);  // CURLE_COULDNT_CONNECT
  EXPECT_NE(report.error_text.find("onnect"), std::string::npos) << report.error_text;
  EXPECT_EQ(net::DescribeNetworkError(7), "Couldn't connect to server");
  EXPECT_EQ(net::DescribeNetworkError(28), "Timeout was reached");
  EXPECT_EQ(net::DescribeNetworkError(0), "");
  EXPECT_EQ(net::DescribeNetworkError(99999), "");

  IcyRoute garbage;
  garbage.kind = IcyRoute::Kind::Garbage;
  server_.SetRoute("/garbage", garbage);
  EXPECT_EQ(net::HttpGetReported(server_.Url("/garbage"), &report), "");
  EXPECT_EQ(report.status, 0u);
  EXPECT_NE(report.error_code, 0u);
  EXPECT_FALSE(report.error_text.empty());
  EXPECT_EQ(net::HttpGetText(server_.Url("/garbage")), "");
}

// A body that breaks off keeps what came, with the status and the reason.
TEST_F(HttpFetchTest, BodyCutShortKeepsWhatCame) {
  IcyRoute route = Doc(std::string(10000, 'a'));
  route.die_after = 3000;
  server_.SetRoute("/short", route);
  FetchReport report;
  EXPECT_EQ(net::HttpGetReported(server_.Url("/short"), &report), std::string(3000, 'a'));
  EXPECT_EQ(report.status, 200u);
  EXPECT_EQ(report.error_code, 18u);  // CURLE_PARTIAL_FILE
  EXPECT_EQ(net::HttpGetText(server_.Url("/short")), std::string(3000, 'a'));
}

// An answer that never ends stops at the document cap instead of filling the memory.
TEST_F(HttpFetchTest, EndlessAnswerStopsAtTheCap) {
  IcyRoute endless;
  endless.kind = IcyRoute::Kind::Http;
  endless.payload = std::string(4096, 'z');
  server_.SetRoute("/endless", endless);
  net::SetDefaultFetchTimeouts({2000, 60000});
  FetchReport report;
  const std::string body = net::HttpGetReported(server_.Url("/endless"), &report);
  EXPECT_EQ(body.size(), 32u << 20);
  EXPECT_EQ(report.status, 200u);
  EXPECT_EQ(report.error_code, 63u);  // CURLE_FILESIZE_EXCEEDED
  EXPECT_NE(report.error_text.find("larger than"), std::string::npos);
}

TEST_F(HttpFetchTest, CancelEndsAWaitingFetchPromptly) {
  IcyRoute silent;
  silent.kind = IcyRoute::Kind::Silent;
  server_.SetRoute("/silent", silent);
  net::SetDefaultFetchTimeouts({5000, 20000});
  net::CancelToken token;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    token.Cancel();
  });
  const auto start = Clock::now();
  FetchReport report;
  EXPECT_EQ(net::HttpGetReported(server_.Url("/silent"), &report, &token), "");
  const double took = SecondsSince(start);
  canceller.join();
  EXPECT_LT(took, 3.0);  // far below the 20 s the fetch would otherwise wait
  EXPECT_EQ(report.error_text, "Cancelled");
  EXPECT_EQ(report.status, 0u);

  // Cancelled before it starts: no request at all.
  const std::size_t seen = server_.Requests().size();
  EXPECT_EQ(net::HttpGetText(server_.Url("/silent"), {}, &token), "");
  EXPECT_EQ(server_.Requests().size(), seen);
}

TEST_F(HttpFetchTest, RedirectsAreFollowedOverHttpOnlyAndBounded) {
  IcyRoute to;
  to.kind = IcyRoute::Kind::Redirect;
  to.location = "/new";
  server_.SetRoute("/old", to);
  server_.SetRoute("/new", Doc("moved here"));
  FetchReport report;
  EXPECT_EQ(net::HttpGetReported(server_.Url("/old"), &report), "moved here");
  EXPECT_EQ(report.status, 200u);
  EXPECT_EQ(net::HttpGetText(server_.Url("/old")), "moved here");

  to.location = "/loop";
  server_.SetRoute("/loop", to);
  EXPECT_EQ(net::HttpGetReported(server_.Url("/loop"), &report), "");
  EXPECT_EQ(report.error_code, 47u);  // CURLE_TOO_MANY_REDIRECTS
  EXPECT_EQ(report.status, 302u);

  to.location = "file:///etc/passwd";
  server_.SetRoute("/file", to);
  EXPECT_EQ(net::HttpGetReported(server_.Url("/file"), &report), "");
  EXPECT_NE(report.error_code, 0u);
}

TEST(UrlEncode, Cases) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a b", "a+b"},
      {"\xC3\xA9", "%C3%A9"},  // é
      {"AZaz09-._~", "AZaz09-._~"},
      {"&=?/+%#", "%26%3D%3F%2F%2B%25%23"},
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},  // outside the BMP: its four bytes
      {std::string("\x01\x7F\xFF", 3), "%01%7F%FF"},
      {"Radio Caf\xC3\xA9 & Co", "Radio+Caf%C3%A9+%26+Co"},
  };
  for (const auto& c : cases) EXPECT_EQ(net::UrlEncode(c.in), c.out) << c.in;
}

}  // namespace
