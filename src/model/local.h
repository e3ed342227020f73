#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_reader.h"
#include "base/time.h"

namespace fq::model {

/// A Skill root directory: detected (ID 0, not custom) or registered by the user.
struct Root {
  int64_t ID = 0;
  std::string Platform;
  std::string Scope;
  std::string Path;
  bool Custom = false;
};

/// One Skill folder known to the local inventory.
struct InventoryItem {
  std::string SkillID;
  std::string Name;
  std::string Platform;
  std::string RootPath;
  std::string InstallPath;
  std::string Version;
  std::string SourceURL;
  std::string ManifestSHA;
  std::string ContentHash;
  bool Managed = false;
  bool Modified = false;
  Time DiscoveredAt;  ///< zero time: let the store fill it
  Time UpdatedAt;     ///< zero time: let the store fill it
};

/// One installation moved to the trash by a removal; also the stored payload format.
struct OperationItem {
  std::string SkillID;
  std::string Name;
  std::string Platform;
  std::string RootPath;
  std::string OriginalPath;
  std::string TrashPath;
  std::string Version;
  std::string SourceURL;
  std::string ManifestSHA;
  std::string ContentHash;
  bool Managed = false;
};

/// A recorded removal that restore can undo.
struct Operation {
  std::string ID;
  std::string Type;
  std::string SkillID;
  Time CreatedAt;
  std::string Status;
  std::vector<OperationItem> Items;
};

/// A registered official lab.
struct LabRecord {
  std::string ModuleID;
  std::string RootPath;
  std::string LabVersion;
  std::string SkillID;
  Time InitializedAt;
  std::optional<Time> VerifiedAt;
};

/// The compact JSON array of operation items, keys in record order.
std::string EncodeOperationItems(const std::vector<OperationItem>& items);
Result<std::vector<OperationItem>> DecodeOperationItems(std::string_view json);

}  // namespace fq::model
