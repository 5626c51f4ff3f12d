'use strict';
// The sign-in form (shown whenever the API answers 401) and the sign-out.
(function () {
  const section = () => document.getElementById('signin');

  function show() {
    section().hidden = false;
    document.title = 'Sign in \u2013 OrvikDemo';
    document.getElementById('signin-password').focus();
  }

  async function submit(event) {
    event.preventDefault();
    const input = document.getElementById('signin-password');
    const error = document.getElementById('signin-error');
    const button = section().querySelector('button');
    error.textContent = '';
    button.disabled = true;
    try {
      await ovd.api('/api/v1/login', { method: 'POST', body: { password: input.value }, noSignIn: true });
      input.value = '';
      await ovd.start();
    } catch (failure) {
      if (failure.status === 401)
        error.textContent = 'Wrong password.';
      else if (failure.status === 429)
        error.textContent = 'Too many failed sign-ins: wait a minute, then try again.';
      else
        error.textContent = `Not signed in: ${failure.message}.`;
      input.select();
    } finally {
      button.disabled = false;
    }
  }

  async function signOut() {
    try {
      await ovd.api('/api/v1/logout', { method: 'POST', noSignIn: true });
    } catch (failure) {
      ovd.problem(`Not signed out: ${failure.message}`);
      return;
    }
    ovd.signedOut();
  }

  document.addEventListener('DOMContentLoaded', () => {
    document.getElementById('signin-form').addEventListener('submit', submit);
  });
  ovd.signIn = { show, signOut };
})();
