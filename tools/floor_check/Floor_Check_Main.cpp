// The program each floor check links: nothing of its own, so that everything the linker must find
// comes from the floor under test and the floors below it.
int main() { return 0; }
