// Display names in one normal form, and names that look alike as one name: case, width,
// look-alike letters of other scripts, characters that do not show, and account IDs.
#include "backend_fixture.h"
#include "server/common/names.h"

namespace backend_test {
namespace {

std::optional<std::string> normal(const std::string& s) { return srv::NormalizeDisplayName(s); }

TEST(Names, HaveOneNormalFormAndRefuseWhatDoesNotShowOrPassesForAnotherScript) {
  EXPECT_EQ(normal("  Anna \t  Lind "), "Anna Lind");
  EXPECT_EQ(normal("\xef\xbc\xa1nna"), "Anna") << "full width A";
  EXPECT_EQ(normal("\xef\xac\x81sh"), "fish") << "the fi ligature";
  EXPECT_EQ(normal("\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0"), "\xd0\x90\xd0\xbd\xd0\xbd\xd0\xb0") << "Cyrillic alone is a name";
  EXPECT_TRUE(normal("\xe9\x99\x88\xe4\xbc\x9f")) << "Chinese";
  EXPECT_TRUE(normal("\xe7\x94\xb0\xe4\xb8\xad\xe3\x81\x95\xe3\x82\x93")) << "Japanese mixes Han and Hiragana";
  EXPECT_TRUE(normal("Anna \xe2\x9d\xa4\xef\xb8\x8f")) << "an emoji with its presentation selector";
  EXPECT_TRUE(normal("Player 42"));
  for (const char* bad : {
           "Anna\xe2\x80\x8b",            // zero-width space
           "\xe2\x80\xae" "annA",         // right-to-left override
           "An\xe2\x80\x8dna",            // zero-width joiner
           "\xd0\x90nna",                 // Cyrillic A with Latin nna
           "Anna\x01",                    // control character
           "1\xd9\xa2",                   // an ASCII and an Arabic-Indic digit
           "\xe3\x85\xa4\xe3\x85\xa4",    // Hangul fillers, which show nothing
           "\xee\x80\x80x",               // private use
           "   ",                         // nothing but space
           "\xff\xfe",                    // not UTF-8
       })
    EXPECT_FALSE(normal(bad)) << bad;
}

TEST(Names, LookAlikesShareAKeyAndNamesLikeAnIdAreFound) {
  auto key = [](const std::string& s) { return srv::DisplayNameKey(*normal(s)); };
  EXPECT_EQ(key("Anna"), key("ANNA"));
  EXPECT_EQ(key("Anna"), key("anna"));
  EXPECT_EQ(key("AnnaI"), key("Annal")) << "capital I and small l";
  EXPECT_EQ(key("Player0"), key("PlayerO"));
  EXPECT_EQ(key("arm"), key("arrn"));
  EXPECT_NE(key("Anna"), key("Anne"));
  EXPECT_EQ(srv::AccountIdsLike("O1234567B9ABCDEF"), std::vector<std::string>{"01234567B9ABCDEF"});
  EXPECT_EQ(srv::AccountIdsLike("0I234567b9abcdef"), std::vector<std::string>{"01234567B9ABCDEF"});
  EXPECT_TRUE(srv::AccountIdsLike("Anna").empty());
  EXPECT_TRUE(srv::AccountIdsLike("0123456789ABCDEF0").empty()) << "one digit too many";
}

json login(World& w, const std::string& device) {
  return w.core->handle("loginWithCustomId", {{"titleId", kTitle}, {"customId", device}, {"createAccount", true}}, "");
}

json rename(World& w, const json& who, const std::string& name) {
  return w.core->handle("updateDisplayName", {{"displayName", name}}, who["sessionTicket"]);
}

std::string code(const json& r) { return r.contains("error") ? r["error"].value("code", "") : std::string(); }

BACKEND_STORE_SUITE(StoredNames);

TEST_P(StoredNames, TheBackendKeepsTheNormalFormAndRefusesNamesThatLookTaken) {
  World w(GetParam());
  json anna = login(w, "anna"), other = login(w, "other");
  json named = rename(w, anna, "  \xef\xbc\xa1nna  ");
  ASSERT_EQ(named.value("ok", false), true) << named.dump();
  EXPECT_EQ(named["displayName"], "Anna") << "kept and answered in its normal form";
  for (const char* lookAlike : {"ANNA", "anna", "\xef\xbc\xa1NNA", " Anna "})
    EXPECT_EQ(code(rename(w, other, lookAlike)), "NameNotAvailable") << lookAlike;
  EXPECT_EQ(code(rename(w, other, "\xd0\x90nna")), "InvalidParams") << "a mixed-script impersonation is no name at all";
  EXPECT_EQ(code(rename(w, other, "Anna\xe2\x80\x8b")), "InvalidParams");
  // The same account may change its own name's case; lookups find it by a look-alike.
  EXPECT_EQ(rename(w, anna, "ANNA").value("ok", false), true);
  json found = w.core->handle("getUserDataByDisplayName", {{"displayName", "\xef\xbc\xa1nna"}}, other["sessionTicket"]);
  EXPECT_EQ(found["playFabId"], anna["playFabId"]) << found.dump();

  ASSERT_EQ(rename(w, other, "AnnaI").value("ok", false), true);
  EXPECT_EQ(code(rename(w, anna, "Annal")), "NameNotAvailable");

  // A name that reads as another account's ID, with O for 0 or l for 1, is not free.
  std::string id = anna["playFabId"];
  std::string lookAlikeId = id;
  for (auto& c : lookAlikeId) c = c == '0' ? 'O' : c == '1' ? 'l' : c;
  if (lookAlikeId == id) lookAlikeId = " " + id + " ";  // no 0 or 1 in this ID: the plain one, spaced
  EXPECT_EQ(code(rename(w, other, lookAlikeId)), "NameNotAvailable") << lookAlikeId;
}

TEST(Names, AnOlderDatabaseGetsItsNamesKeyedTheFirstOfLookAlikesKeepingTheKey) {
  World w;
  std::string path = w.path;
  w.core.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  // A file as the first schema made it, with two names that look alike.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const char* v1 = R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version VALUES (1);
CREATE TABLE accounts (id TEXT PRIMARY KEY, created INTEGER NOT NULL, display_name TEXT COLLATE NOCASE UNIQUE, social_id TEXT UNIQUE);
CREATE TABLE custom_ids (custom_id TEXT PRIMARY KEY, account_id TEXT NOT NULL UNIQUE REFERENCES accounts(id));
CREATE TABLE user_data (account_id TEXT NOT NULL REFERENCES accounts(id), key TEXT NOT NULL, value TEXT NOT NULL,
  public INTEGER NOT NULL, updated INTEGER NOT NULL, PRIMARY KEY (account_id, key)) WITHOUT ROWID;
CREATE TABLE friends (seq INTEGER PRIMARY KEY, account_id TEXT NOT NULL REFERENCES accounts(id),
  friend_id TEXT NOT NULL REFERENCES accounts(id), added INTEGER NOT NULL, UNIQUE (account_id, friend_id));
CREATE TABLE hidden_friends (account_id TEXT NOT NULL REFERENCES accounts(id), friend_id TEXT NOT NULL REFERENCES accounts(id),
  PRIMARY KEY (account_id, friend_id)) WITHOUT ROWID;
CREATE TABLE sessions (digest TEXT PRIMARY KEY, account_id TEXT NOT NULL REFERENCES accounts(id), expires INTEGER NOT NULL);
CREATE INDEX sessions_by_expiry ON sessions (expires);
INSERT INTO accounts VALUES ('AAAAAAAAAAAAAAAA', 1, 'Annal', NULL);
INSERT INTO accounts VALUES ('BBBBBBBBBBBBBBBB', 2, 'AnnaI', NULL);
INSERT INTO custom_ids VALUES ('new-device', 'BBBBBBBBBBBBBBBB');
)sql";
  ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  w.start();
  json newer = login(w, "new-device");
  ASSERT_EQ(newer["playFabId"], "BBBBBBBBBBBBBBBB");
  json third = login(w, "third");
  // The older account keeps the key; the newer keeps its name but cannot take another look-alike.
  json byName = w.core->handle("getUserDataByDisplayName", {{"displayName", "AnnaI"}}, third["sessionTicket"]);
  EXPECT_EQ(byName["playFabId"], "BBBBBBBBBBBBBBBB") << "the exact name still finds its account";
  json byLook = w.core->handle("getUserDataByDisplayName", {{"displayName", "Anna1"}}, third["sessionTicket"]);
  EXPECT_EQ(byLook["playFabId"], "AAAAAAAAAAAAAAAA") << "a look-alike finds the keyed one";
  EXPECT_EQ(code(rename(w, third, "ANNAL")), "NameNotAvailable");
  EXPECT_EQ(code(rename(w, newer, "Anna1")), "NameNotAvailable") << "its name's look belongs to the older account";
}

}  // namespace
}  // namespace backend_test
