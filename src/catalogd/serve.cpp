// The serve mode of fernquill-catalog: it answers the catalog API from a folder of plain files
// (see catalog_data.h) on a loopback address unless --host names another:
//
//   fernquill-catalog [serve] [--root catalog] [--host 127.0.0.1] [--port 0] [--port-file F]
//                     [--prefix /fernquill]
//
// The API lives under PREFIX/api/v1 and official labs under PREFIX/labs/MODULE.zip. With
// port 0 the system picks a free port; the bound port is printed and written to --port-file.
#include "catalogd/serve.h"

#include <httplib.h>

#include <charconv>
#include <string>
#include <vector>

#include "base/flags.h"
#include "base/fs.h"
#include "catalogd/catalog_data.h"

namespace fq::catalogd {

namespace {

constexpr const char* kJSON = "application/json";

// Answers 404 with a not_found error body carrying both messages.
void NotFound(httplib::Response& res, const std::string& en, const std::string& zh) {
  res.status = 404;
  res.set_content(ErrorJSON("not_found", zh, en), kJSON);
}

// A limit outside 1..100, or one that is not a number, means 50.
int64_t SearchLimit(const std::string& text) {
  int64_t n = 0;
  // from_chars must consume the whole text: "", "abc", "5x", "0" and "101" all give 50, while "20"
  // gives 20.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > 100) return 50;
  return n;
}

// Registers every endpoint; the handlers hold a reference to catalog, so the catalog must outlive
// the server's listening.
void Route(httplib::Server& server, const Catalog& catalog, const std::string& prefix) {
  const std::string api = prefix + "/api/v1";
  // A fixed body that does not depend on the catalog.
  server.Get(api + "/health", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"ok":true})", kJSON);
  });
  server.Get(api + "/rankings", [&catalog](const httplib::Request&, httplib::Response& res) {
    res.set_content(catalog.RankingsJSON(), kJSON);
  });
  server.Get(api + "/skills", [&catalog](const httplib::Request& req, httplib::Response& res) {
    // A missing q reads as empty, which matches every skill; a missing limit gives 50.
    res.set_content(
        catalog.SearchJSON(req.get_param_value("q"), SearchLimit(req.get_param_value("limit"))),
        kJSON);
  });
  // One handler for the record, its manifest and its package; the more specific forms are
  // matched first.
  auto skill_route = [&catalog](const std::string& what) {
    // what is captured by value, because the outer lambda's argument goes out of scope once
    // registration is done.
    return [&catalog, what](const httplib::Request& req, httplib::Response& res) {
      // The first regex group: the id between "skills/" and the next slash.
      const std::string id = req.matches[1];
      auto it = catalog.skills.find(id);
      if (it == catalog.skills.end()) {
        NotFound(res, "skill not found: " + id, "未找到该技能：" + id);
        return;
      }
      const SkillEntry& s = it->second;
      if (what == "manifest") {
        res.set_content(model::EncodeManifestIndented(s.manifest), kJSON);
      } else if (what == "download") {
        res.set_content(s.package, "application/zip");
      } else {
        res.set_content(s.record.dump(-1, ' ', false, Json::error_handler_t::replace), kJSON);
      }
    };
  };
  server.Get(api + "/skills/([^/]+)/manifest", skill_route("manifest"));
  server.Get(api + "/skills/([^/]+)/download", skill_route("download"));
  server.Get(api + "/skills/([^/]+)", skill_route("record"));
  // The dot before zip is escaped so that only a literal ".zip" ends the module name.
  server.Get(prefix + "/labs/([^/]+)\\.zip",
             [&catalog](const httplib::Request& req, httplib::Response& res) {
               const std::string module = req.matches[1];
               auto it = catalog.labs.find(module);
               if (it == catalog.labs.end()) {
                 NotFound(res, "official lab not found: " + module, "未找到该官方实验：" + module);
                 return;
               }
               res.set_content(it->second, "application/zip");
             });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Only a 404 with no body is filled in, so the not-found bodies set by the skill and lab
    // handlers are kept.
    if (res.status == 404 && res.body.empty()) {
      NotFound(res, "no such endpoint", "没有这个接口");
    }
  });
}

bool ValidPrefix(const std::string& prefix) {
  // Empty means no prefix; otherwise it must start with a slash, use only letters, digits, '/',
  // '-' or '_', and not end with a slash, so "/fernquill" passes while "/" and "/a/" fail.
  if (!prefix.empty() && prefix[0] != '/') return false;
  for (char c : prefix) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return prefix.empty() || prefix.back() != '/';
}

bool IsLoopback(const std::string& host) {
  // Any address starting "127." counts, as do localhost and ::1; every other spelling gets the
  // warning.
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

Status Serve(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  FlagSet flags("fernquill-catalog serve", err);
  std::string root, host, port_file, prefix;
  int64_t port = 0;
  flags.String("root", &root, "catalog", "catalog folder (rankings.json, skills/, labs/)");
  flags.String("host", &host, "127.0.0.1", "address to listen on");
  flags.Int("port", &port, 0, "port to listen on (0: a free port)");
  flags.String("port-file", &port_file, "", "file to write the bound port to");
  flags.String("prefix", &prefix, "/fernquill", "path before /api/v1 and /labs");
  // FQ_TRY returns any parse failure, including the help request that main treats as success.
  FQ_TRY(flags.Parse(args));
  if (!ValidPrefix(prefix)) return Error("invalid --prefix " + prefix);
  if (port < 0 || port > 65535) return Error("invalid --port " + std::to_string(port));
  // An empty host would mean every address to the socket layer; that must be spelled out.
  if (host.empty()) return Error("invalid --host \"\"");
  if (!IsLoopback(host)) {
    err << "fernquill-catalog: warning: listening on " << host
        << ", so every machine that can reach it can read this catalog" << std::endl;
  }

  // The catalog is loaded before binding, so a bad catalog fails without ever opening a port.
  auto loaded = LoadCatalog(root);
  if (!loaded.ok()) return Error::Wrap("load catalog", std::move(loaded).error());
  // Lives until Serve returns, which is after listening stops, as the route handlers require.
  const Catalog catalog = std::move(loaded).value();

  httplib::Server server;
  Route(server, catalog, prefix);
  // With port 0 the bound port is the one the system chose; otherwise it is the requested port, or
  // -1 when binding fails.
  int bound =
      port == 0 ? server.bind_to_any_port(host)
                : (server.bind_to_port(host, static_cast<int>(port)) ? static_cast<int>(port) : -1);
  if (bound < 0) return Error("cannot listen on " + host + ":" + std::to_string(port));
  if (!port_file.empty()) {
    // Written after binding and before serving, so a reader of the file finds a port that is
    // already bound.
    FQ_TRY(WriteFileAtomic(RealFS(), port_file, std::to_string(bound) + "\n", 0644,
                           ".fernquill-port-"));
  }
  // IPv6 addresses are bracketed in the printed URL.
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  out << "fernquill-catalog: " << catalog.skills.size() << " skills, " << catalog.labs.size()
      << " labs at http://" << shown << ":" << bound << prefix << "/api/v1" << std::endl;
  // Blocks serving requests until the server stops; a false return is reported as an error.
  if (!server.listen_after_bind()) return Error("server stopped");
  return Ok();
}

}  // namespace fq::catalogd
