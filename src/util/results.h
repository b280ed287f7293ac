// Exit codes of the process, which are also the results of one mirror attempt.
#pragma once

enum : int {
	RESULT_VERIFIED = 0,
	RESULT_CONFIG_ERROR = 1,
	RESULT_NO_MANIFEST = 2,
	RESULT_REJECTED = 3,
};
