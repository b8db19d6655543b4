// Links one module's library whole with only the modules it may use: a call
// into any other module leaves an undefined reference and the build fails.
int main() { return 0; }
