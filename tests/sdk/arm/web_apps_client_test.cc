#include "arm/web_apps_client.h"

#include <gtest/gtest.h>

#include "arm/fake_cloud.h"
#include "fakes/platform.h"

namespace cfg {
namespace {

using namespace std::chrono_literals;
using testing::answer;

const char kUnregistered[] =
    R"({"error": {"code": "MissingSubscriptionRegistration", "message": "not registered"}})";

struct WebAppsFixture : ::testing::Test {
  testing::ScriptedTransport cloud;
  std::shared_ptr<testing::CountingCredential> credential =
      std::make_shared<testing::CountingCredential>();

  WebAppsClient client(std::string subscription = "sub-1") {
    WebAppsOptions options;
    options.userAgent = "cfgpull/test";
    options.retry.sleep = [](const Context& ctx, std::chrono::nanoseconds) -> Status {
      if (auto e = ctx.err()) return *e;
      return {};
    };
    options.registration.pollingDelay = 1ms;
    Result<WebAppsClient> c = WebAppsClient::create(testing::fakePlatform(cloud.transport()),
                                                    std::move(subscription), credential, options);
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
  }
};

TEST_F(WebAppsFixture, ListSendsOneSignedPostWithEscapedSegments) {
  cloud.answer = [](const Request&) { return answer(200, R"({"properties": {"A": "1"}})"); };
  Result<AppSettings> r =
      client("sub/1").listApplicationSettings(Context::background(), "my rg", "app?x");
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(cloud.sent.size(), 1u);
  const Request& req = cloud.sent[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(
      req.url,
      "https://management.azure.com/subscriptions/sub%2F1/resourceGroups/my%20rg"
      "/providers/Microsoft.Web/sites/app%3Fx/config/appsettings/list?api-version=2021-03-01");
  EXPECT_EQ(req.body, "");
  auto header = [&](std::string_view name) {
    for (const Header& h : req.headers)
      if (equalsIgnoreCase(h.name, name)) return h.value;
    return std::string("<none>");
  };
  EXPECT_EQ(header("Accept"), "application/json");
  EXPECT_EQ(header("Authorization"), "Bearer token-1");
  EXPECT_EQ(header("User-Agent"), "cfgpull/test");
  ASSERT_EQ(credential->requests.size(), 1u);
  EXPECT_EQ(credential->requests[0].scope, "https://management.azure.com/.default");
}

// Every listing goes the same way: one signed POST to its path under the
// app, or under the slot, with the escaping and api-version of the others.
TEST_F(WebAppsFixture, SlotAndConnectionStringListingsPostTheirPaths) {
  cloud.answer = [](const Request&) { return answer(200, R"({"properties": {}})"); };
  const std::string site =
      "https://management.azure.com/subscriptions/sub-1/resourceGroups/rg/providers/"
      "Microsoft.Web/sites/app";
  const std::string query = "/list?api-version=2021-03-01";
  WebAppsClient c = client();
  const Context& ctx = Context::background();
  struct Case {
    std::function<bool()> call;
    std::string url;
  } cases[] = {
      {[&] { return c.listApplicationSettingsSlot(ctx, "rg", "app", "staging").ok(); },
       site + "/slots/staging/config/appsettings" + query},
      {[&] { return c.listApplicationSettingsSlot(ctx, "rg", "app", "a b/c").ok(); },
       site + "/slots/a%20b%2Fc/config/appsettings" + query},
      {[&] { return c.listConnectionStrings(ctx, "rg", "app").ok(); },
       site + "/config/connectionstrings" + query},
      {[&] { return c.listConnectionStringsSlot(ctx, "rg", "app", "staging").ok(); },
       site + "/slots/staging/config/connectionstrings" + query},
  };
  for (Case& k : cases) {
    cloud.sent.clear();
    EXPECT_TRUE(k.call()) << k.url;
    ASSERT_EQ(cloud.sent.size(), 1u);
    EXPECT_EQ(cloud.sent[0].method, "POST");
    EXPECT_EQ(cloud.sent[0].url, k.url);
  }
}

TEST_F(WebAppsFixture, SlotListingsRegisterTheProviderAndReportFailures) {
  int lists = 0;
  cloud.answer = [&](const Request& req) {
    if (req.url.find("/slots/gone/") != std::string::npos) {
      return answer(404, R"({"error":{"code":"ResourceNotFound","message":"no slot"}})");
    }
    if (req.url.find("/list?") != std::string::npos) {
      return ++lists == 1 ? answer(409, kUnregistered)
                          : answer(200, R"({"properties":{"db":{"value":"v","type":"Custom"}}})");
    }
    return answer(200, R"({"registrationState":"Registered"})");
  };
  Result<ConnectionStrings> r =
      client().listConnectionStringsSlot(Context::background(), "rg", "app", "staging");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->properties->at("db")->type, "Custom");
  EXPECT_EQ(lists, 2);

  Result<AppSettings> gone =
      client().listApplicationSettingsSlot(Context::background(), "rg", "app", "gone");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().message().rfind(
                "POST https://management.azure.com/subscriptions/sub-1/resourceGroups/rg/"
                "providers/Microsoft.Web/sites/app/slots/gone/config/appsettings/list\n",
                0),
            0u)
      << gone.error().message();
  EXPECT_NE(gone.error().message().find("ERROR CODE: ResourceNotFound"), std::string::npos);
}

TEST_F(WebAppsFixture, EmptySlotIsRefusedBeforeTheSubscription) {
  Result<AppSettings> a =
      client("").listApplicationSettingsSlot(Context::background(), "rg", "app", "");
  Result<ConnectionStrings> c =
      client().listConnectionStringsSlot(Context::background(), "rg", "app", "");
  ASSERT_FALSE(a.ok());
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(a.error().message(), "parameter slot cannot be empty");
  EXPECT_EQ(c.error().message(), "parameter slot cannot be empty");
  EXPECT_TRUE(cloud.sent.empty());
}

TEST_F(WebAppsFixture, EmptyParametersFailInOrderBeforeAnythingIsSent) {
  struct Case {
    std::string sub, rg, app, message;
  } cases[] = {
      {"", "", "", "parameter resourceGroupName cannot be empty"},
      {"", "rg", "", "parameter name cannot be empty"},
      {"", "rg", "app", "parameter client.subscriptionID cannot be empty"},
  };
  for (const Case& c : cases) {
    Result<AppSettings> r =
        client(c.sub).listApplicationSettings(Context::background(), c.rg, c.app);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.message);
  }
  EXPECT_TRUE(cloud.sent.empty());
  EXPECT_TRUE(credential->requests.empty());
}

TEST_F(WebAppsFixture, NotFoundGivesTheResponseReport) {
  cloud.answer = [](const Request&) {
    Response r = answer(404, R"({"error":{"code":"ResourceNotFound","message":"gone"}})");
    r.statusLine = "404 Not Found";
    return r;
  };
  Result<AppSettings> r = client().listApplicationSettings(Context::background(), "rg", "app");
  ASSERT_FALSE(r.ok());
  const std::string dashes(80, '-');
  EXPECT_EQ(
      r.error().message(),
      "POST https://management.azure.com/subscriptions/sub-1/resourceGroups/rg/providers/"
      "Microsoft.Web/sites/app/config/appsettings/list\n" +
          dashes + "\nRESPONSE 404: 404 Not Found\nERROR CODE: ResourceNotFound\n" + dashes +
          "\n{\n  \"error\": {\n    \"code\": \"ResourceNotFound\",\n    \"message\": \"gone\"\n"
          "  }\n}\n" +
          dashes + "\n");
}

TEST_F(WebAppsFixture, UnregisteredProviderIsRegisteredThenListedAgain) {
  int lists = 0, polls = 0;
  cloud.answer = [&](const Request& req) {
    if (req.url.find("/config/appsettings/list") != std::string::npos) {
      return ++lists == 1 ? answer(409, kUnregistered) : answer(200, R"({"properties":{}})");
    }
    if (req.url.find("/register?") != std::string::npos) return answer(200, "{}");
    ++polls;
    return answer(200, polls < 2 ? R"({"registrationState":"Registering"})"
                                 : R"({"registrationState":"registered"})");
  };
  Result<AppSettings> r = client().listApplicationSettings(Context::background(), "rg", "app");
  ASSERT_TRUE(r.ok()) << r.error().message();
  std::vector<std::string> calls;
  for (const Request& req : cloud.sent) calls.push_back(req.method + " " + req.url);
  const std::string base =
      "https://management.azure.com/subscriptions/sub-1/providers/Microsoft.Web";
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[1], "POST " + base + "/register?api-version=2019-05-01");
  EXPECT_EQ(calls[2], "GET " + base + "?api-version=2019-05-01");
  EXPECT_EQ(calls[3], "GET " + base + "?api-version=2019-05-01");
  EXPECT_EQ(
      calls[4].rfind("POST https://management.azure.com/subscriptions/sub-1/resourceGroups", 0),
      0u);
}

TEST_F(WebAppsFixture, ThreeRegistrationsThenGiveUp) {
  cloud.answer = [&](const Request& req) {
    if (req.url.find("/config/appsettings/list") != std::string::npos)
      return answer(409, kUnregistered);
    return answer(200, R"({"registrationState":"Registered"})");
  };
  Result<AppSettings> r = client().listApplicationSettings(Context::background(), "rg", "app");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "exceeded attempts to register Microsoft.Web");
  int registrations = 0;
  for (const Request& req : cloud.sent)
    registrations += req.url.find("/register?") != std::string::npos;
  EXPECT_EQ(registrations, 3);
}

TEST_F(WebAppsFixture, OtherConflictsAreReportedNotRegistered) {
  cloud.answer = [](const Request&) { return answer(409, R"({"error":{"code":"Conflict"}})"); };
  Result<AppSettings> r = client().listApplicationSettings(Context::background(), "rg", "app");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("RESPONSE 409"), std::string::npos);
  EXPECT_EQ(cloud.sent.size(), 1u);
}

TEST_F(WebAppsFixture, EndedContextIsTheWholeError) {
  auto [ctx, cancel] = withCancel(Context::background());
  cloud.answer = [&, c = cancel](const Request&) -> Result<Response> {
    c();
    return answer(503);
  };
  Result<AppSettings> r = client().listApplicationSettings(ctx, "rg", "app");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "context canceled");
}

TEST(UnregisteredProviderCode, KnownCodesInAnyCase) {
  for (const char* code :
       {"MissingSubscriptionRegistration", "missingregistrationforresourceprovider",
        "Subscription Not Registered", "SUBSCRIPTIONNOTREGISTERED"}) {
    EXPECT_TRUE(isUnregisteredProviderCode(code)) << code;
  }
  for (const char* code : {"", "Conflict", "SubscriptionNotRegistered2"}) {
    EXPECT_FALSE(isUnregisteredProviderCode(code)) << code;
  }
}

}  // namespace
}  // namespace cfg
