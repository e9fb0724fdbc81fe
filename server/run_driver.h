// The entry of every kovran run.
#ifndef SERVER_RUN_DRIVER_H_
#define SERVER_RUN_DRIVER_H_

// Runs kovran with the process arguments and returns the exit status (some
// paths end the process themselves).
int RunServer(int argc, char** argv);

#endif  // SERVER_RUN_DRIVER_H_
