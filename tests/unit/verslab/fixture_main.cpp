// A program that only carries a resource section (or none) for the version label's tests.
int main() { return 0; }
