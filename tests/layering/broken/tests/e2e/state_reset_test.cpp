// The reset test of the small tree: it runs BrokenReset over TestedWord.
