// The control endpoint for tests: reset and seed, change records (so that changes reach the
// feed), revoke tokens, inject faults. Loopback only, and only with --control.
#include "sim/context.hpp"

namespace vorena::sim {

bool controlAllowed(const httplib::Request& req, httplib::Response& res, const Context& ctx) {
  if (ctx.options.control && fromLoopback(req)) return true;
  sendMessage(res, 404, "Not found");
  return false;
}

namespace {

// POST {field: bool} sets `value`; answers {field: value}.
void controlSwitch(httplib::Server& http, Context& ctx, const char* path, const std::string& field,
                   std::atomic<bool>& value) {
  http.Post(path, [&ctx, field, &value](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    auto body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body[field].is_boolean()) return sendMessage(res, 400, field + " (booléen) est requis");
    value = body[field].get<bool>();
    sendJson(res, 200, Json{{field, value.load()}});
  });
}

}  // namespace

void registerControl(httplib::Server& http, Context& ctx) {
  http.Post("/__control/reset", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    ctx.faults.clear();
    ctx.translateIds = true;
    ctx.networkUp = true;
    ctx.store.wipe();
    auto body = Json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
    if (!body.is_object() || body.value("seed", true)) seedDemo(ctx.store, ctx.options);
    sendJson(res, 200, Json{{"ok", true}});
  });

  // {"company_id", "entity", "id", "snapshot"} writes a record; without "snapshot", deletes it.
  http.Post("/__control/records", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    auto body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body["company_id"].is_string() || !body["entity"].is_string() || !body["id"].is_string())
      return sendMessage(res, 400, "company_id, entity and id are required");
    auto seq = ctx.store.transact([&](Tx& tx) {
      const auto company = body["company_id"].get<std::string>();
      const auto entity = body["entity"].get<std::string>();
      const auto id = body["id"].get<std::string>();
      if (body.contains("snapshot") && body["snapshot"].is_object()) return tx.put(company, entity, id, body["snapshot"]);
      return tx.remove(company, entity, id);
    });
    sendJson(res, 200, Json{{"seq", seq}});
  });

  // {"company_id", "entity", "count"} rewrites the first `count` live records of the entity, each
  // with a new "updated_at" (and its variants') and a price one unit up, so that the next pull
  // brings that many changes, as a busy day's edits on the platform do.
  http.Post("/__control/churn", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    auto body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body["company_id"].is_string() || !body["entity"].is_string() ||
        !body["count"].is_number_unsigned())
      return sendMessage(res, 400, "company_id, entity et count (entier positif) sont requis");
    const auto company = body["company_id"].get<std::string>();
    const auto entity = body["entity"].get<std::string>();
    const auto wanted = body["count"].get<std::size_t>();
    Json answer = ctx.store.transact([&](Tx& tx) {
      const std::int64_t now = nowMs();
      std::size_t changed = 0;
      std::int64_t seq = 0;
      for (Json& record : tx.list(company, entity)) {
        if (changed == wanted) break;
        if (!record["id"].is_string()) continue;
        record["updated_at"] = now;
        if (record["price"].is_number()) record["price"] = record["price"].get<double>() + 1;
        if (record["variants"].is_array())
          for (Json& v : record["variants"]) {
            v["updated_at"] = now;
            if (v["price"].is_number()) v["price"] = v["price"].get<double>() + 1;
          }
        seq = tx.put(company, entity, record["id"].get<std::string>(), record, "update");
        ++changed;
      }
      return Json{{"changed", changed}, {"seq", seq}};
    });
    sendJson(res, 200, answer);
  });

  http.Get("/__control/records", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    auto rows = ctx.store.transact([&](Tx& tx) {
      return tx.list(req.get_param_value("company_id"), req.get_param_value("entity"));
    });
    sendJson(res, 200, Json{{"data", rows}});
  });

  // {"user_id"} or {"email"}: every token of that user stops working.
  http.Post("/__control/revoke", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    auto body = Json::parse(req.body, nullptr, false);
    if (!body.is_object()) return sendMessage(res, 400, "JSON object expected");
    int n = ctx.store.transact([&](Tx& tx) {
      std::string user = body.value("user_id", "");
      if (user.empty() && body.contains("email"))
        if (auto a = accountByEmail(tx, body["email"].get<std::string>())) user = a->user.value("id", "");
      return revokeTokensOf(tx, user);
    });
    sendJson(res, 200, Json{{"revoked", n}});
  });

  // {"path", "method"?, "times"?, "kind": "status"|"delay"|"drop"|"partial"|"lost"|"reject"|"more"|"script"|"attachment", ...}
  // "partial": a push answers only its first `count` operations and leaves the others unprocessed;
  // "lost": it applies every operation but answers only the first `count`.
  // "more": a /changes page says has_more whatever the feed holds (an endless feed).
  // "script": an embedded page carries `text` as one more script (a hostile page).
  // "attachment": the path answers `text` as a file to save, named after its last segment.
  http.Post("/__control/faults", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    auto body = Json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body["path"].is_string() || !body["kind"].is_string())
      return sendMessage(res, 400, "path and kind are required");
    Fault f;
    f.path = body["path"].get<std::string>();
    f.method = body.value("method", "");
    f.remaining = body.value("times", 1);
    f.kind = body["kind"].get<std::string>();
    f.status = body.value("status", 500);
    f.body = body.value("body", Json{{"message", "Erreur simulée"}});
    f.delayMs = body.value("delay_ms", 0);
    f.count = body.value("count", 0);
    f.text = body.value("text", "");
    ctx.faults.add(std::move(f));
    sendJson(res, 200, Json{{"ok", true}});
  });

  // {"enabled": bool}: whether local ids in queued payloads are mapped to the server's.
  controlSwitch(http, ctx, "/__control/id-translation", "enabled", ctx.translateIds);
  // {"up": bool}: down, the platform is unreachable (every other request dropped) until it is up.
  controlSwitch(http, ctx, "/__control/network", "up", ctx.networkUp);

  http.Delete("/__control/faults", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!controlAllowed(req, res, ctx)) return;
    ctx.faults.clear();
    sendJson(res, 200, Json{{"ok", true}});
  });
}

}  // namespace vorena::sim
