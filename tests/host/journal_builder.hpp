/*
 * Produces a till's journal for tests by sending SQL batches to a callback and keeping in memory
 * the figures that closings need. A sale adds to a running sum, a Z closes that sum and starts a
 * new one, and a month or year gathers the Zs not yet gathered. Closings are signed before they
 * are sent. Sequence numbers are counted here and not read back, so the calls must come in journal
 * order and their statuses must be checked.
 */
#pragma once
// A till's journal written the way the UI writes it: each event in one batch with its record
// (the same INSERT, journal_hash inside it), closings signed with the till's key and stored in
// pos_closings beside their record. For the journal's tests and bench; one thread.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/args.hpp"
#include "journal/append_statement.hpp"
#include "journal/chain_check.hpp"
#include "journal/till_key.hpp"

namespace vorena::test {

// Meant to be the only writer for its company and device, starting from an empty journal: lastSeq
// begins at 0 and would not match the stored records otherwise.
class JournalBuilder {
 public:
  using Doc = nlohmann::json;
  // Runs one batch: every statement [query index, values] in one transaction.
  using Batch = std::function<Status(const std::vector<std::string>& queries, const bridge::Json& statements)>;

  // The key is kept by reference and must outlive the builder.
  JournalBuilder(Batch batch, journal::TillKey& key, std::string company = "co-1", std::string device = "T1")
      : batch_(std::move(batch)), key_(key), company(std::move(company)), device(std::move(device)) {}

  std::string company, device;
  // In milliseconds. tick() adds the minute before it returns, so the first record is stamped
  // 10:01.
  std::int64_t clock = 1767261600000;  // 2026-01-01 10:00 UTC; each event a minute later
  std::int64_t lastSeq = 0;

  std::string reference(int n) const { return "#POS_" + device + "_" + std::to_string(n); }
  std::string orderId(int n) const { return "ord-" + device + "-" + std::to_string(n); }

  Status event(const std::string& kind, const Doc& body) {
    // The 0 in the statement is an index into the query list; no time is passed, so the record
    // takes the next minute.
    return run({journal::kAppendRecord}, bridge::Json::array({recordStatement(0, kind, body)}), 1);
  }

  // A sale of `total` (20 % tax) paid cash, with its order and its payment record.
  Status sale(double total) {
    const int n = ++orders_;
    // Taken once, so that the order, the sale and the payment carry the same time.
    const std::int64_t at = tick();
    // The tax is what is left after rounding the base, so the two add up to the total: 30.5 gives
    // a base of 25.42 and a tax of 5.08.
    const double base = std::round(total / 1.2 * 100) / 100;
    Doc body = {{"order_id", orderId(n)},   {"reference", reference(n)}, {"at", at},
                {"till", device},           {"cashier", "u-1"},          {"cashier_name", "Alice"},
                {"customer", nullptr},      {"customer_name", nullptr},  {"currency", "EUR"},
                {"lines", Doc::array({{{"title", "Café"}, {"variant_id", "v-1"}, {"quantity", 1}, {"unit_price", total}, {"total", total}}})},
                {"subtotal", total},        {"discount_total", 0},       {"tax_total", total - base},
                {"total", total},
                {"by_rate", Doc::array({{{"name", "TVA 20 %"}, {"rate", 20}, {"base", base}, {"amount", total - base}}})},
                {"payments", Doc::array({{{"method", "cash"}, {"label", "Espèces"}, {"amount", total}}})}};
    Doc payment = {{"payment_id", "pay-" + std::to_string(n)}, {"order_id", orderId(n)}, {"method", "cash"},
                   {"label", "Espèces"}, {"amount", total}, {"at", at}};
    // Both records use query 1, so the append statement is listed once. The order row is no
    // journal record, which is why run() is told 2 and not 3.
    bridge::Json statements = bridge::Json::array({
        bridge::Json::array({0, bridge::Json::array({orderId(n), company, "shop-1", reference(n), total, at, at})}),
        recordStatement(1, "sale", body, at), recordStatement(1, "payment", payment, at)});
    sinceZ_.add(body);
    return run({"INSERT INTO orders (id, company_id, shop_id, reference, amount, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                journal::kAppendRecord},
               statements, 2);
  }

  // The Z of every sale since the last one: its pos_closings row, then its record.
  Status z() {
    Doc totals = sinceZ_.toJson();
    // Each Z starts from the end of the previous one: in smallJournal() the first runs from 0 to 5
    // and the second from 5 to 8, so the first Z's own record, 6, belongs to the second.
    Doc c = closingBase("Z", ++zNumber_, nullptr, lastZTo_, lastSeq, totals);
    c["grand_total"] = grand_ + sinceZ_.total;
    zs_.push_back({zNumber_, lastZTo_, lastSeq, sinceZ_.total, grand_ + sinceZ_.total, sinceZ_.salesCount});
    grand_ += sinceZ_.total;
    // Must come before closing(), which moves lastSeq past the Z's own record; otherwise that
    // record would fall in no Z's range.
    lastZTo_ = lastSeq;
    sinceZ_ = journal::SaleTotals{};
    return closing("z_closing", c);
  }

  // The month (or year) of every Z made so far since the last one.
  Status period(const std::string& kind, const std::string& key) {
    double total = 0;
    std::int64_t count = 0;
    Doc numbers = Doc::array();
    for (std::size_t i = periodStart_; i < zs_.size(); ++i) {
      total += zs_[i].total;
      count += zs_[i].count;
      numbers.push_back(zs_[i].number);
    }
    // Needs at least one Z since the last period, as the range runs from the first new Z to the
    // latest. In smallJournal() the month takes Zs 1 and 2, from 0 to 8.
    Doc c = closingBase(kind, ++periodNumber_, key, zs_[periodStart_].from, zs_.back().to,
                        {{"sales_count", count}, {"total", total}, {"by_rate", Doc::array()}, {"by_tender", Doc::array()}});
    // The running total as of the last Z, not the sum of this period alone.
    c["grand_total"] = zs_.back().grand;
    c["z_numbers"] = numbers;
    periodStart_ = zs_.size();
    return closing(kind == "month" ? "month_closing" : "year_closing", c);
  }

  // A small day: the till opens (1), two sales (2-5), a Z (6), a sale (7-8), a Z (9), the month
  // (10), a last sale (11-12).
  Status smallJournal() {
    // The steps are lambdas so that each reads the clock and counters left by the one before, and
    // the first failure ends the run.
    for (auto step : std::vector<std::function<Status()>>{
             [&] { return event("cash_opened", {{"session_id", "s-1"}, {"at", clock}, {"by", "u-1"}, {"by_name", "Alice"}, {"amount", 50}}); },
             [&] { return sale(12); }, [&] { return sale(30.5); }, [&] { return z(); }, [&] { return sale(7.2); },
             [&] { return z(); }, [&] { return period("month", "2026-01"); }, [&] { return sale(99.99); }})
      if (Status s = step(); !s) return s;
    return okStatus();
  }

 private:
  // What period() needs from a past Z: its range, its own total and count, and the running total
  // including it.
  struct Z {
    int number;
    std::int64_t from, to;
    double total, grand;
    std::int64_t count;
  };

  std::int64_t tick() { return clock += 60000; }

  // An `at` of 0 means "take the next minute", so 0 cannot be passed as a real time.
  bridge::Json recordStatement(int query, const std::string& kind, const Doc& body, std::int64_t at = 0) {
    return bridge::Json::array({query, bridge::Json::array({company, device, at ? at : tick(), kind, body.dump()})});
  }

  Doc closingBase(const std::string& kind, int number, Doc key, std::int64_t from, std::int64_t to, const Doc& totals) {
    Doc c = totals;
    c["kind"] = kind;
    c["number"] = number;
    c["company_id"] = company;
    c["till"] = device;
    c["shop_name"] = "Boutique";
    c["period_key"] = key;
    c["from_seq"] = from;
    c["to_seq"] = to;
    c["from"] = nullptr;
    // The clock is not advanced here: the closing ends at the time of the latest event, and its
    // record is stamped a minute later.
    c["to"] = clock;
    return c;
  }

  Status closing(const std::string& recordKind, const Doc& c) {
    // Serialized once: the signature covers these exact bytes, so the same string goes into the
    // record and the row.
    const std::string text = c.dump();
    auto s = key_.sign(text);
    // A failed signature returns before any batch is sent, so neither row nor record is written.
    if (!s) return s.failure();
    Doc body = {{"closing", text}, {"signature", s.value().signature}, {"public_key", s.value().key.base64}};
    // `c` is const, so the keys read here must already have been set by closingBase(). A Z's null
    // period key is tested first because get<std::string>() throws on null.
    bridge::Json row = bridge::Json::array({company, device, c["kind"].get<std::string>(), c["number"].get<int>(),
                                            c["period_key"].is_null() ? bridge::Json(nullptr) : bridge::Json(c["period_key"].get<std::string>()),
                                            c["from_seq"].get<std::int64_t>(), c["to_seq"].get<std::int64_t>(), clock, text,
                                            s.value().signature});
    return run({"INSERT INTO pos_closings (company_id, device_code, kind, number, period_key, from_seq, to_seq, closed_at, "
                "closing, signature) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                journal::kAppendRecord},
               bridge::Json::array({bridge::Json::array({0, row}), recordStatement(1, recordKind, body)}), 1);
  }

  Status run(const std::vector<std::string>& queries, const bridge::Json& statements, int records) {
    Status s = batch_(queries, statements);
    // Counts journal records, not statements, and only once the batch has succeeded.
    if (s) lastSeq += records;
    return s;
  }

  Batch batch_;
  journal::TillKey& key_;
  int orders_ = 0, zNumber_ = 0, periodNumber_ = 0;
  std::int64_t lastZTo_ = 0;
  double grand_ = 0;
  journal::SaleTotals sinceZ_;
  std::vector<Z> zs_;
  // Index in zs_ of the first Z not yet in a period; months and years share it.
  std::size_t periodStart_ = 0;
};

}  // namespace vorena::test
