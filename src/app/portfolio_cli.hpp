#pragma once
// `qaymora portfolio` (the summary over the saved history) and `qaymora import --merge`
// (bundles added to the history). `qaymora audit --from` is `runPortfolioCli` in audit_cli.hpp.
#include <iosfwd>
#include <string>
#include <vector>

#include "app/audit_cli.hpp"

namespace qaymora::app {

struct PortfolioCliEnvironment {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  report::Language language = report::Language::En;  // when --lang is not given
};

int portfolioMain(const std::vector<std::string>& args, const PortfolioCliEnvironment& env);
int importMain(const std::vector<std::string>& args, const PortfolioCliEnvironment& env);

// The environment of the program: the standard streams and the locale's language.
PortfolioCliEnvironment programEnvironment();

}  // namespace qaymora::app
