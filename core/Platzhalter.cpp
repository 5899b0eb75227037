// placeholder until the core lands
namespace quib {}
