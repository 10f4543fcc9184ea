"""The kernel tool chain: IR, kernel front end, ordering, checks, translation."""
