#include "toolkit/commands/command_workspace.h"

std::string CommandWorkspace::BuildStrokeFillPrefix(XmlElement*) { return {}; }
std::string CommandWorkspace::BuildFreeTextAppearance(XmlElement*) { return {}; }
std::string CommandWorkspace::BuildCircleAppearance(XmlElement*) { return {}; }
std::string CommandWorkspace::BuildLineAppearance(XmlElement*) { return {}; }
std::string CommandWorkspace::BuildInkAppearance(XmlElement*) { return {}; }
std::string CommandWorkspace::BuildSquareAppearance(XmlElement*) { return {}; }
