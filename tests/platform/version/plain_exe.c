/* An executable without resources, for the version-information tests. */
int main(void) {
    return 0;
}
