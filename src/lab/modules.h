#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/error.h"

namespace fq::lab {

/// The official lab modules in their fixed order; a module's number is its 1-based position.
inline constexpr std::array<std::string_view, 18> kModules = {
    "diagnostic",
    "model-task-judgment",
    "engineering-foundations",
    "model-multimodal-input",
    "prompt-context-output",
    "skill-agent-packages",
    "single-agent-loop",
    "tools-sandbox-side-effects",
    "rag-knowledge-evaluation",
    "state-memory-context",
    "planner-executor",
    "multi-agent-orchestration",
    "mcp-saas-streaming",
    "identity-security-supply-chain",
    "platform-adapters",
    "evaluation-observability-deployment",
    "portfolio-delivery",
    "interview-system-design",
};

/// `NormalizeModule`: maps what a user typed (a module ID in any case with blanks around it,
/// a number 1..18 with an optional sign and an optional "module-" / "module" prefix) to the
/// module ID. Fails with "unknown FernQuill lab module %q".
Result<std::string> NormalizeModule(std::string_view text);

/// The 1-based table position of a module ID (exact match); 0 when it is not in the table.
int ModuleNumber(std::string_view module_id);

}  // namespace fq::lab
