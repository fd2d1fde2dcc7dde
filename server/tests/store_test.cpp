// SPDX-License-Identifier: GPL-3.0-or-later
// The score store on both engines: SQLite files and a real PostgreSQL server
// started for the test.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "server/ScoreStore.h"
#include "server/StoreSql.h"
#include "server/WorldPage.h"
#include "server/tests/Loopback.h"
#include "server/tests/PgCluster.h"

namespace mv {
namespace {

ScoreEntry Entry(const std::string& name, uint32_t score, const std::string& add = "") {
  ScoreEntry e;
  e.name = name;
  e.score = score;
  e.add = add;
  e.token = "t";
  return e;
}

// One PostgreSQL server per test process, started when first needed.
test::PgCluster& Cluster() {
  static test::PgCluster cluster;
  return cluster;
}

class StoreTest : public ::testing::TestWithParam<const char*> {
 protected:
  bool Postgres() const { return std::string(GetParam()) == "postgres"; }
  void SetUp() override {
    if (Postgres()) {
      ASSERT_TRUE(Cluster().Ok()) << Cluster().Error();
      std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
      where_ = Cluster().Database(name);
    } else {
      where_ = dir_.File("scores.db");
    }
  }
  std::unique_ptr<ScoreStore> Open() {
    std::string error;
    auto store = ScoreStore::Open(where_, 4, error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  // A statement run on the database by hand, past the store.
  void ByHand(const std::string& sql) {
    if (Postgres()) {
      PGconn* c = PQconnectdb(where_.c_str());
      PGresult* r = PQexec(c, sql.c_str());
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(c);
      PQclear(r);
      PQfinish(c);
    } else {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(where_.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      sqlite3_close(db);
    }
  }

  test::ScratchDir dir_;
  std::string where_;
};

TEST_P(StoreTest, BestFirstAndKeptAcrossRuns) {
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  {
    auto store = Open();
    ASSERT_TRUE(store);
    const ScoreEntry entries[] = {Entry("low", 5), Entry("top", 4294967295u, "max"),
                                  Entry("tieA", 50), Entry("zero", 0), Entry("tieB", 50),
                                  Entry("", 7)};
    std::string error;
    for (const ScoreEntry& e : entries) ASSERT_TRUE(store->Add(e, error)) << error;
  }
  auto store = Open();
  ASSERT_TRUE(store);
  std::vector<StoredScore> rows;
  uint64_t total = 0;
  std::string error;
  ASSERT_TRUE(store->Page(0, 100, rows, total, error)) << error;
  const std::pair<const char*, uint32_t> expected[] = {
      {"top", 4294967295u}, {"tieA", 50}, {"tieB", 50}, {"", 7}, {"low", 5}, {"zero", 0}};
  ASSERT_EQ(rows.size(), std::size(expected));
  EXPECT_EQ(total, std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i].first);
    EXPECT_EQ(rows[i].score, expected[i].second);
    EXPECT_GE(rows[i].submitted, before);
    EXPECT_LE(rows[i].submitted, before + 60);
  }
  EXPECT_EQ(rows[0].add, "max");
  ASSERT_TRUE(store->Page(4, 100, rows, total, error));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "low");
  EXPECT_EQ(total, 6u);
  ASSERT_TRUE(store->Page(100, 100, rows, total, error));
  EXPECT_TRUE(rows.empty());
}

TEST_P(StoreTest, ATokenIsSpentOnceWhicheverServerTries) {
  // Two stores on one database stand for two servers.
  auto a = Open(), b = Open();
  ASSERT_TRUE(a && b);
  std::string error;
  const int64_t now = 1700000000;
  EXPECT_EQ(a->Submit(Entry("one", 10), "tok-1", now - 5, now, error), StoreResult::kStored) << error;
  EXPECT_EQ(a->Submit(Entry("again", 11), "tok-1", now - 5, now, error), StoreResult::kReplay);
  EXPECT_EQ(b->Submit(Entry("again", 12), "tok-1", now - 5, now, error), StoreResult::kReplay);
  EXPECT_EQ(b->Submit(Entry("two", 20), "tok-2", now - 1, now, error), StoreResult::kStored) << error;
  EXPECT_EQ(a->Submit(Entry("again", 13), "tok-2", now - 1, now, error), StoreResult::kReplay);
  std::vector<StoredScore> rows;
  ASSERT_TRUE(b->Best(100, rows, error)) << error;
  ASSERT_EQ(rows.size(), 2u);  // no replay stored anything
  EXPECT_EQ(rows[0].name, "two");
  EXPECT_EQ(rows[1].name, "one");
  // Forgetting old spent tokens keeps the newer ones spent.
  ASSERT_TRUE(a->ForgetTokensBefore(now - 3, error)) << error;
  EXPECT_EQ(b->Submit(Entry("again", 14), "tok-2", now - 1, now, error), StoreResult::kReplay);
  EXPECT_EQ(b->Submit(Entry("old", 15), "tok-1", now - 5, now, error), StoreResult::kStored);
}

TEST_P(StoreTest, ConcurrentSubmissionsSpendEachTokenOnce) {
  auto a = Open(), b = Open();
  ASSERT_TRUE(a && b);
  constexpr int kTokens = 40;
  std::atomic<int> stored{0}, replays{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      ScoreStore& s = t % 2 ? *a : *b;
      for (int i = 0; i < kTokens; ++i) {
        std::string error;
        switch (s.Submit(Entry("T", static_cast<uint32_t>(i)), "tok" + std::to_string(i), 1, 2, error)) {
          case StoreResult::kStored: ++stored; break;
          case StoreResult::kReplay: ++replays; break;
          default: ++failed; break;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(stored.load(), kTokens);
  EXPECT_EQ(replays.load(), 3 * kTokens);
  EXPECT_EQ(failed.load(), 0);
}

// Another connection holding the tables: the store's writer waits behind
// it with whatever it took, and everything queued meanwhile becomes its
// next batch.
class WriteBlock {
 public:
  WriteBlock(const std::string& where, bool postgres) {
    if (postgres) {
      pg_ = PQconnectdb(where.c_str());
      PGresult* r = PQexec(pg_, "BEGIN; LOCK TABLE redeemed_tokens, scores IN EXCLUSIVE MODE");
      ok_ = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    } else {
      ok_ = sqlite3_open(where.c_str(), &lite_) == SQLITE_OK &&
            sqlite3_exec(lite_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
  }
  ~WriteBlock() {
    Release();
    PQfinish(pg_);
    sqlite3_close(lite_);
  }
  bool Ok() const { return ok_; }
  void Release() {
    if (pg_) PQclear(PQexec(pg_, "COMMIT"));
    if (lite_) sqlite3_exec(lite_, "COMMIT", nullptr, nullptr, nullptr);
  }

 private:
  PGconn* pg_ = nullptr;
  sqlite3* lite_ = nullptr;
  bool ok_ = false;
};

// The outcomes of queued submissions, by their order of queueing.
struct Outcomes {
  std::mutex lock;
  std::condition_variable came;
  std::vector<std::optional<std::pair<StoreResult, std::string>>> got;

  ScoreStore::SubmitDone For(size_t i) {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (got.size() <= i) got.resize(i + 1);
    }
    return [this, i](StoreResult r, const std::string& error) {
      std::lock_guard<std::mutex> hold(lock);
      got[i] = std::make_pair(r, error);
      came.notify_all();
    };
  }
  bool AllCame() {
    std::unique_lock<std::mutex> hold(lock);
    return came.wait_for(hold, std::chrono::seconds(20), [&] {
      for (const auto& g : got)
        if (!g) return false;
      return true;
    });
  }
};

std::vector<std::string> Names(ScoreStore& store) {
  std::vector<StoredScore> rows;
  std::string error;
  EXPECT_TRUE(store.Best(1000, rows, error)) << error;
  std::vector<std::string> names;
  for (const StoredScore& r : rows) names.push_back(r.name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST_P(StoreTest, ABatchAnswersEachAfterItsCommitAndSpendsATokenOnce) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_EQ(store->Submit(Entry("early", 1), "spent-before", 5, 6, error), StoreResult::kStored) << error;
  WriteBlock block(where_, Postgres());
  ASSERT_TRUE(block.Ok());
  Outcomes out;
  store->SubmitLater(Entry("plug", 2), "plug", 5, 6, out.For(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the writer waits with it
  // One batch: sixty fresh tokens, one of them twice, one spent before,
  // and a score without a token.
  constexpr size_t kFresh = 60;
  for (size_t i = 0; i < kFresh; ++i)
    store->SubmitLater(Entry("p" + std::to_string(i), uint32_t(10 + i)), "tok" + std::to_string(i), 5, 6, out.For(1 + i));
  store->SubmitLater(Entry("twice", 3), "tok7", 5, 6, out.For(kFresh + 1));
  store->SubmitLater(Entry("again", 4), "spent-before", 5, 6, out.For(kFresh + 2));
  store->SubmitLater(Entry("plain", 5), "", 0, 6, out.For(kFresh + 3));
  {
    std::lock_guard<std::mutex> hold(out.lock);
    for (const auto& g : out.got) EXPECT_FALSE(g) << "answered before its commit";
  }
  block.Release();
  ASSERT_TRUE(out.AllCame());
  std::vector<std::string> expected = {"early", "plug", "plain"};
  for (size_t i = 0; i <= kFresh + 3; ++i) {
    const StoreResult want = i == kFresh + 1 || i == kFresh + 2 ? StoreResult::kReplay : StoreResult::kStored;
    EXPECT_EQ(out.got[i]->first, want) << i << " " << out.got[i]->second;
    if (i >= 1 && i <= kFresh) expected.push_back("p" + std::to_string(i - 1));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(*store), expected);
  // The batch's tokens stay spent.
  EXPECT_EQ(store->Submit(Entry("later", 6), "tok0", 5, 6, error), StoreResult::kReplay);
}

TEST_P(StoreTest, AFailedBatchAnswersEachWithItsErrorAndKeepsNothing) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_TRUE(store->Add(Entry("before", 1), error)) << error;
  // A score the database refuses, mid-batch.
  const std::string refuse =
      Postgres() ? "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
                   " IF NEW.name = 'boom' THEN RAISE EXCEPTION 'no boom here'; END IF; RETURN NEW; END $$;"
                   "CREATE TRIGGER refuse BEFORE INSERT ON scores FOR EACH ROW EXECUTE FUNCTION refuse();"
                 : "CREATE TRIGGER refuse BEFORE INSERT ON scores WHEN NEW.name = 'boom'"
                   " BEGIN SELECT RAISE(ABORT, 'no boom here'); END;";
  const std::string allow = "DROP TRIGGER refuse" + std::string(Postgres() ? " ON scores" : "");
  ByHand(refuse);
  Outcomes out;
  {
    WriteBlock block(where_, Postgres());
    ASSERT_TRUE(block.Ok());
    store->SubmitLater(Entry("plug", 2), "plug", 5, 6, out.For(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (size_t i = 0; i < 20; ++i)
      store->SubmitLater(Entry(i == 12 ? "boom" : "q" + std::to_string(i), uint32_t(10 + i)), "tok" + std::to_string(i), 5, 6,
                         out.For(1 + i));
  }
  ASSERT_TRUE(out.AllCame());
  EXPECT_EQ(out.got[0]->first, StoreResult::kStored) << out.got[0]->second;
  for (size_t i = 1; i <= 20; ++i) {
    EXPECT_EQ(out.got[i]->first, StoreResult::kFailed) << i;
    EXPECT_NE(out.got[i]->second.find("no boom here"), std::string::npos) << out.got[i]->second;
  }
  EXPECT_EQ(Names(*store), (std::vector<std::string>{"before", "plug"}));
  // Nothing of the batch was spent: the same tokens go through once allowed.
  ByHand(allow);
  for (size_t i = 0; i < 20; ++i)
    EXPECT_EQ(store->Submit(Entry("r", 1), "tok" + std::to_string(i), 5, 6, error), StoreResult::kStored)
        << i << " " << error;
  // The writer goes on after a failure, and the store still answers.
  EXPECT_TRUE(store->Healthy(error)) << error;
}

TEST_P(StoreTest, TheStampMovesWhenAnyServerStores) {
  auto a = Open(), b = Open();
  ASSERT_TRUE(a && b);
  std::string error;
  // PostgreSQL servers hear of changes a moment later.
  auto settled = [&](ScoreStore& s, uint64_t old) {
    for (int i = 0; i < 200; ++i) {
      const uint64_t now = s.ChangeStamp();
      if (now != 0 && now != old) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return uint64_t{0};
  };
  const uint64_t b0 = settled(*b, 0);
  ASSERT_NE(b0, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(b->ChangeStamp(), b->ChangeStamp());  // steady while nothing happens
  const uint64_t quiet = b->ChangeStamp();
  ASSERT_TRUE(a->Add(Entry("x", 1), error)) << error;
  EXPECT_NE(settled(*b, quiet), 0u);
  const uint64_t a0 = a->ChangeStamp();
  ASSERT_TRUE(a->Add(Entry("y", 2), error)) << error;
  EXPECT_NE(a->ChangeStamp(), a0);  // at once on the server that stored it
  // A score taken out by hand (a cheat, say) is noticed too.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // "y" heard of
  const uint64_t before_delete = b->ChangeStamp();
  ByHand("DELETE FROM scores WHERE name = 'x'");
  EXPECT_NE(settled(*b, before_delete), 0u);
}

// Pages found by key hold what counting rows would give, with ties across
// page boundaries, and follow rows added and taken out behind the store's
// back (another server, or by hand).
TEST_P(StoreTest, AnyPageHoldsTheRowsOfItsRanks) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  // 1,000 rows, ten of each score: the ties cross page boundaries.
  ByHand(Postgres() ? "INSERT INTO scores (name, score, add_text, submitted)"
                      " SELECT 'r' || i, i % 100, '', 1 FROM generate_series(1, 1000) AS i"
                    : "WITH RECURSIVE i(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM i WHERE n < 1000)"
                      " INSERT INTO scores (name, score, add_text, submitted) SELECT 'r' || n, n % 100, '', 1 FROM i");
  auto expected = [](const std::vector<std::string>& extra_first, size_t skip_name_of) {
    // Scores 99 down to 0, each held by ten rows in the order they came.
    std::vector<std::string> names = extra_first;
    for (int score = 99; score >= 0; --score)
      for (int k = 0; k < 10; ++k) {
        const int i = score + 100 * k + (score == 0 ? 100 : 0);
        if (static_cast<size_t>(i) != skip_name_of) names.push_back("r" + std::to_string(i));
      }
    return names;
  };
  auto check = [&](const std::vector<std::string>& want) {
    for (size_t offset : {size_t{0}, size_t{3}, size_t{95}, size_t{100}, size_t{437}, want.size() - 5,
                          want.size(), want.size() + 100}) {
      SCOPED_TRACE(offset);
      std::vector<StoredScore> rows;
      uint64_t total = 0;
      // PostgreSQL servers hear of changes by hand a moment later.
      for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(store->Page(offset, 100, rows, total, error)) << error;
        if (total == want.size() && (rows.empty() || rows[0].name == want[offset])) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_EQ(total, want.size());
      std::vector<std::string> got;
      for (const StoredScore& r : rows) got.push_back(r.name);
      const std::vector<std::string> slice(want.begin() + std::min(offset, want.size()),
                                           want.begin() + std::min(offset + 100, want.size()));
      EXPECT_EQ(got, slice);
    }
  };
  check(expected({}, 0));
  ByHand("INSERT INTO scores (name, score, add_text, submitted) VALUES ('top', 5000, '', 1)");
  check(expected({"top"}, 0));
  ByHand("DELETE FROM scores WHERE name = 'r437'");
  check(expected({"top"}, 437));
  ASSERT_TRUE(store->Add(Entry("mine", 4000), error)) << error;
  check(expected({"top", "mine"}, 437));
}

// Both parts of a page read from its first key are ranges of the score
// index, and so is reading every key: no sort, no scan of the table.
TEST_P(StoreTest, TheWorldPageQueriesUseTheScoreIndex) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  for (uint32_t i = 0; i < 2000; ++i) ASSERT_TRUE(store->Add(Entry("n", i * 7919u % 100003u), error));
  const std::vector<std::pair<std::string, std::vector<const char*>>> queries =
      Postgres() ? std::vector<std::pair<std::string, std::vector<const char*>>>{
                       {sql::kPostgresPageTies, {"500", "7", "100"}},
                       {sql::kPostgresPageBelow, {"50000", "100"}},
                       {"SELECT score, id FROM scores ORDER BY score DESC, id", {}}}
                 : std::vector<std::pair<std::string, std::vector<const char*>>>{
                       {sql::kSqlitePageTies, {}}, {sql::kSqlitePageBelow, {}}, {sql::kSqliteKeys, {}}};
  for (const auto& [query, values] : queries) {
    SCOPED_TRACE(query);
    std::string plan;
    if (Postgres()) {
      PGconn* c = PQconnectdb(where_.c_str());
      ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
      PQclear(PQexec(c, "VACUUM ANALYZE scores"));
      PGresult* r = PQexecParams(c, ("EXPLAIN " + query).c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
      for (int i = 0; i < PQntuples(r); ++i) plan += std::string(PQgetvalue(r, i, 0)) + "\n";
      PQclear(r);
      PQfinish(c);
    } else {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(where_.c_str(), &db), SQLITE_OK);
      sqlite3_stmt* stmt = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + query).c_str(), -1, &stmt, nullptr), SQLITE_OK);
      while (sqlite3_step(stmt) == SQLITE_ROW)
        plan += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)) + std::string("\n");
      sqlite3_finalize(stmt);
      sqlite3_close(db);
    }
    EXPECT_NE(plan.find(sql::kScoreIndexName), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Sort"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("Seq Scan"), std::string::npos) << plan;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& test) { return std::string(test.param); });

TEST(SqliteStore, UnusableFilesAreNamed) {
  test::ScratchDir dir;
  const std::string garbage = dir.File("garbage.db");
  std::ofstream(garbage) << std::string(4096, 'x');
  const std::string wrong_table = dir.File("other.db");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(wrong_table.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE scores (who TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const std::pair<std::string, const char*> cases[] = {
      {garbage, "not a usable score database"},
      {wrong_table, "unexpected layout"},
      {dir.File("no-such-folder/scores.db"), "cannot open"},
      {dir.File(""), "cannot open"},  // the folder itself
  };
  for (const auto& [path, what] : cases) {
    SCOPED_TRACE(path);
    std::string error;
    EXPECT_FALSE(ScoreStore::Open(path, 1, error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(what), std::string::npos) << error;
  }
}

TEST(SqliteStore, AnOlderFileGainsTheTokenTable) {
  // A file written before tokens were kept in the store.
  test::ScratchDir dir;
  const std::string path = dir.File("old.db");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE scores (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT "
                           "NULL, score INTEGER NOT NULL, add_text TEXT NOT NULL, submitted INTEGER "
                           "NOT NULL); INSERT INTO scores (name, score, add_text, submitted) VALUES "
                           "('old', 9, '', 1600000000);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  std::string error;
  auto store = ScoreStore::Open(path, 1, error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(store->Submit(Entry("new", 10), "tok", 1, 2, error), StoreResult::kStored) << error;
  EXPECT_EQ(store->Submit(Entry("new", 10), "tok", 1, 2, error), StoreResult::kReplay);
  std::vector<StoredScore> rows;
  ASSERT_TRUE(store->Best(10, rows, error));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].name, "old");
  EXPECT_EQ(rows[1].submitted, 1600000000);
}

TEST(PostgresStore, LosingTheServerIsReportedAndSurvived) {
  ASSERT_TRUE(Cluster().Ok()) << Cluster().Error();
  const std::string uri = Cluster().Database("lose");
  std::string error;
  auto store = ScoreStore::Open(uri, 2, error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(store->Healthy(error)) << error;
  ASSERT_TRUE(store->Add(Entry("before", 1), error)) << error;

  ASSERT_TRUE(Cluster().Stop());
  EXPECT_FALSE(store->Healthy(error));
  EXPECT_NE(error.find(uri), std::string::npos) << error;
  EXPECT_FALSE(store->Add(Entry("lost", 2), error));
  std::vector<StoredScore> rows;
  EXPECT_FALSE(store->Best(10, rows, error));
  // Nothing may be cached while changes cannot be heard of.
  for (int i = 0; i < 100 && store->ChangeStamp() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(store->ChangeStamp(), 0u);

  ASSERT_TRUE(Cluster().Start());
  EXPECT_TRUE(store->Healthy(error)) << error;
  EXPECT_TRUE(store->Add(Entry("after", 3), error)) << error;
  ASSERT_TRUE(store->Best(10, rows, error)) << error;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "after");
}

// The database closing a pooled connection while it sits idle (a restart,
// an administrator) costs no request an error.
TEST(PostgresStore, AConnectionClosedWhileIdleIsNotUsed) {
  ASSERT_TRUE(Cluster().Ok()) << Cluster().Error();
  const std::string uri = Cluster().Database("idle_closed");
  std::string error;
  auto store = ScoreStore::Open(uri, 2, error);
  ASSERT_TRUE(store) << error;
  auto close_others = [&] {
    PGconn* c = PQconnectdb(uri.c_str());
    PGresult* r = PQexec(c, "SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                            " WHERE datname = current_database() AND pid <> pg_backend_pid()");
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(c);
    EXPECT_GE(PQntuples(r), 1);
    PQclear(r);
    PQfinish(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the word reaches us
  };
  ASSERT_TRUE(store->Healthy(error)) << error;
  close_others();
  EXPECT_TRUE(store->Healthy(error)) << error;
  close_others();
  EXPECT_EQ(store->Submit(Entry("after", 3), "tok", 1, 2, error), StoreResult::kStored) << error;
}

TEST(PostgresStore, BadAddressesAreNamedWithoutThePassword) {
  std::string error;
  EXPECT_FALSE(ScoreStore::Open("postgresql://marovane:hunter2@127.0.0.1:1/none", 1, error));
  EXPECT_NE(error.find("postgresql://marovane:***@127.0.0.1:1/none: cannot connect"), std::string::npos)
      << error;
  EXPECT_EQ(error.find("hunter2"), std::string::npos);
}

TEST(WorldPage, EscapesEverythingStored) {
  const std::pair<std::string, std::string> cases[] = {
      {"Bob", "Bob"},
      {"<script>", "&lt;script&gt;"},
      {"a&b", "a&amp;b"},
      {"\"'", "&quot;&#39;"},
      {"&amp;", "&amp;amp;"},
      {std::string("x\0y\n\xff", 5), "x&#xFFFD;y&#xFFFD;&#xFFFD;"},
  };
  for (const auto& [raw, escaped] : cases) EXPECT_EQ(HtmlEscape(raw), escaped);

  const std::string page =
      RenderWorldPage({{"<b>Eve</b>", 900, "x&y", 1700000000}, {"", 10, "<", 0}}, 1, 2);
  EXPECT_NE(page.find("<td class=\"rank\">1</td><td>&lt;b&gt;Eve&lt;/b&gt;</td>"
                      "<td class=\"score\">900</td><td>2023-11-14</td><td>x&amp;y</td>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<td class=\"rank\">2</td><td>-</td><td class=\"score\">10</td><td>-</td>"
                      "<td>&lt;</td>"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("<b>Eve"), std::string::npos);
  EXPECT_NE(RenderWorldPage({}).find("No scores yet."), std::string::npos);
}

}  // namespace
}  // namespace mv
