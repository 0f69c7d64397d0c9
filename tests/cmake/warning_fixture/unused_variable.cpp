// -Wall warns of the unused variable.
int Answer() {
    int unused = 0;
    return 42;
}
