/*
 * Converts the items stored for a removal to and from a compact JSON array. Encoding writes every
 * field of each item in record order. Decoding accepts null as an empty list and fails on any
 * other non-array value with a Go-style unmarshal message. Each element is read through JsonFields
 * with the same keys the encoder uses.
 */
#include "model/local.h"

#include "base/json_writer.h"

namespace fq::model {

std::string EncodeOperationItems(const std::vector<OperationItem>& items) {
  // Built without the indent flag, unlike the catalog's manifest writer, so the array is compact.
  JsonWriter w;
  w.BeginArray();
  for (const OperationItem& it : items) {
    w.BeginObject()
        .Key("skillId")
        .String(it.SkillID)
        .Key("name")
        .String(it.Name)
        .Key("platform")
        .String(it.Platform)
        .Key("rootPath")
        .String(it.RootPath)
        .Key("originalPath")
        .String(it.OriginalPath)
        .Key("trashPath")
        .String(it.TrashPath)
        .Key("version")
        .String(it.Version)
        .Key("sourceUrl")
        .String(it.SourceURL)
        .Key("manifestSha")
        .String(it.ManifestSHA)
        .Key("contentHash")
        .String(it.ContentHash)
        .Key("managed")
        .Bool(it.Managed)
        .EndObject();
  }
  w.EndArray();
  return w.Take();
}

Result<std::vector<OperationItem>> DecodeOperationItems(std::string_view json) {
  FQ_ASSIGN_OR_RETURN(Json doc, ParseFirstJson(json));
  std::vector<OperationItem> items;
  // Null gives an empty list rather than an error, the same result that the "[]" written for no
  // items gives.
  if (doc.is_null()) return items;
  if (!doc.is_array()) {
    return Error(std::string("json: cannot unmarshal ") + JsonTypeName(doc) +
                 " into value of type []OperationItem");
  }
  for (const Json& v : doc) {
    OperationItem it;
    // One bad element fails the whole decode, and no partial list is returned.
    FQ_TRY(JsonFields(v, "OperationItem")
               .String("skillId", &it.SkillID)
               .String("name", &it.Name)
               .String("platform", &it.Platform)
               .String("rootPath", &it.RootPath)
               .String("originalPath", &it.OriginalPath)
               .String("trashPath", &it.TrashPath)
               .String("version", &it.Version)
               .String("sourceUrl", &it.SourceURL)
               .String("manifestSha", &it.ManifestSHA)
               .String("contentHash", &it.ContentHash)
               .Bool("managed", &it.Managed)
               .status());
    items.push_back(std::move(it));
  }
  return items;
}

}  // namespace fq::model
