// The bag rules: the client loads the item data of a bag slot on request, and the server
// answers with the bag rows that hold that item.

export function installBagRules(server) {
  // data.request(type, itemId): the rows of the character's bag holding the item instance.
  server.on('itemData', ({ ch, args }) => {
    server.ledger.itemDataRequests++;
    const type = Number(args[0]);
    const itemId = Number(args[1]);
    const rows = server.bagRows(ch).filter((s) => s.itemId === itemId);
    if (!rows.length) {
      server.refuse('itemData', 'not in bag', { itemId });
      return { f: false, type, itemId, msg: 'Không có vật phẩm này trong túi.' };
    }
    return { f: true, type, itemId, rows };
  });
}
