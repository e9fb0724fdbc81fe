// The housekeeping modes KOVRANCLOCK and DELETIME. Both end the process.
#ifndef SERVER_HOUSEKEEPING_H_
#define SERVER_HOUSEKEEPING_H_

[[noreturn]] void PromoteMailFile();
[[noreturn]] void PurgeWorkDir(int argc, char** argv);

#endif  // SERVER_HOUSEKEEPING_H_
