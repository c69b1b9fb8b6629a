// The lane client's transaction: the items given on its command line as KEY=VALUE over a set of
// defaults that make a valid PrePaid request, joined with FS as a request body.
#pragma once

#include <string>
#include <utility>
#include <vector>

using LaneItems = std::vector<std::pair<std::string, std::string>>;

// False with a reason for an argument without "=" or a value holding a control character.
bool BuildLaneItems(const std::vector<std::string>& arguments, LaneItems& items, std::string& error);
std::string LaneRequestBody(const LaneItems& items);
