// Runs a release step when the enclosing scope is left, on every return.
#pragma once

#include <utility>

template <typename Release>
class scope_guard {
public:
	explicit scope_guard(Release release) : release_(std::move(release)) {}
	~scope_guard() { release_(); }

	scope_guard(const scope_guard &) = delete;
	scope_guard &operator=(const scope_guard &) = delete;

private:
	Release release_;
};
